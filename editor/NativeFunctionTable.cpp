/*
 * Builds, on first use, the fixed table that pairs each name the page can call with its handler
 * and refusal value; the editor walks it and registers one native function per entry. The array is
 * a function-local static, so its entries live for the whole program, which lets registration
 * capture references to them. The entry count must match kNumNativeFunctions: extra entries fail
 * to compile, while missing ones are left value-initialised, with a null name and handler.
 */
#include "editor/NativeFunctionTable.h"

#include "editor/CacheFunctions.h"
#include "editor/CaptureFunctions.h"
#include "editor/ExportFunctions.h"
#include "editor/HostInfoFunctions.h"
#include "editor/NativeAnswers.h"
#include "editor/SignInFunctions.h"
#include "editor/TrashFunctions.h"

namespace vorn::bridge
{
const std::array<NativeFunctionEntry, kNumNativeFunctions>& nativeFunctionTable()
{
    // The page sees the functions in this order; refusals are what the page gets from a function
    // that does not serve it. Functions with no refusal of their own answer null, with no effect.
    static const std::array<NativeFunctionEntry, kNumNativeFunctions> table { {
        { "setDragResults", setDragResults, refuseWithFalse },
        { "setStripVisible", setStripVisible, refuseWithFalse },
        { "getDawBpm", getDawBpm, refuseWithNull },
        { "getBuildVersion", getBuildVersion, refuseWithNull },
        { "downloadAndCache", downloadAndCache, refuseWithNull },
        { "dragFile", dragFile, refuseWithFalse },
        { "downloadFile", downloadFile, refuseWithFalse },
        { "startListening", startListening, refuseWithNull },
        { "stopListening", stopListening, refuseWithNull },
        { "getRecordingLevel", getRecordingLevel, refuseWithNull },
        { "loadCapturedFile", loadCapturedFile, refuseWithNull },
        { "getRecordedAudioFile", getRecordedAudioFile, refuseWithNull },
        { "getSavedCredentials", getSavedCredentials, refuseWithNull },
        { "getAuthState", getAuthState, signedOutAuthState },
        { "loginWithSavedCredentials", loginWithSavedCredentials, noSavedCredentialsAnswer },
        { "clearSavedCredentials", clearSavedCredentials, refuseWithNull },
        { "saveWorkspaceState", saveWorkspaceState, refuseWithFalse },
        { "getWorkspaceState", getWorkspaceState, refuseWithNull },
        { "listCacheFiles", listCacheFiles, refuseWithNull },
        { "deleteCacheFile", deleteCacheFile, refuseWithFalse },
        { "getNativeCapabilities", getNativeCapabilities, refuseWithNull },
        { "trashCacheFiles", trashCacheFiles, nothingTrashedAnswer },
        { "restoreTrash", restoreTrash, refuseWithFalse },
        { "purgeTrash", purgeTrash, refuseWithNull },
        { "getDiskFreeBytes", getDiskFreeBytes, refuseWithMinusOne },
    } };

    // C++ initialises the static once, on the first call, even when several threads call at the
    // same moment.
    return table;
}
} // namespace vorn::bridge
