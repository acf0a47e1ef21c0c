/*
 * Pins the bridge's native function table: exactly these twenty-five names in this order, each
 * entry with both a handler and a refusal set.
 */
#include "editor/NativeFunctionTable.h"

#include <gtest/gtest.h>

TEST (NativeFunctionTable, HoldsTheTwentyFiveFunctionsInTheirOrder)
{
    const juce::StringArray expected { "setDragResults", "setStripVisible", "getDawBpm", "getBuildVersion", "downloadAndCache", "dragFile", "downloadFile", "startListening", "stopListening", "getRecordingLevel", "loadCapturedFile", "getRecordedAudioFile", "getSavedCredentials", "getAuthState", "loginWithSavedCredentials", "clearSavedCredentials", "saveWorkspaceState", "getWorkspaceState", "listCacheFiles", "deleteCacheFile", "getNativeCapabilities", "trashCacheFiles", "restoreTrash", "purgeTrash", "getDiskFreeBytes" };

    juce::StringArray names;
    for (const auto& entry : vorn::bridge::nativeFunctionTable())
    {
        names.add (entry.name);
        // Each entry is checked by name, so a missing handler or refusal is reported with the
        // function it belongs to.
        EXPECT_NE (entry.handler, nullptr) << entry.name;
        EXPECT_NE (entry.refusal, nullptr) << entry.name;
    }

    EXPECT_EQ (names, expected);
}
