/*
 * Builds the processor's "VornGen" state tree, serialises it to bytes, and stores those bytes
 * Base64-encoded as "filterState" in the Standalone's properties file. pointStandaloneStateAt
 * reads the stored state back, changes only its "serverUrl" and stores it again, or writes a fresh
 * state when none can be read.
 */
#include "StandaloneState.h"

namespace vorn::devserver
{
namespace
{
    juce::PropertiesFile::Options standaloneSettingsOptions()
    {
        juce::PropertiesFile::Options options;
        options.applicationName = "Brindlewave Beta";
        options.filenameSuffix = ".settings";
        // A negative delay turns off timed saving, so nothing is written until storeState calls
        // save().
        options.millisecondsBeforeSaving = -1;
        return options;
    }

    juce::MemoryBlock bytesOf (const juce::ValueTree& tree)
    {
        juce::MemoryBlock bytes;
        // false means the stream overwrites the block rather than appending to it; the flush below
        // makes sure every byte is in the block before it is returned.
        juce::MemoryOutputStream out (bytes, false);
        tree.writeToStream (out);
        out.flush();
        return bytes;
    }

    bool storeState (const juce::File& settingsFile, const juce::MemoryBlock& state)
    {
        if (! settingsFile.getParentDirectory().createDirectory())
            return false;

        // The PropertiesFile loads the file's existing settings first, so other keys survive the
        // save.
        juce::PropertiesFile settings (settingsFile, standaloneSettingsOptions());
        settings.setValue ("filterState", state.toBase64Encoding());
        return settings.save();
    }
} // namespace

juce::MemoryBlock serialiseState (const StandaloneState& state)
{
    juce::ValueTree root ("VornGen");
    // Schema version 2 is written in every state.
    root.setProperty ("schemaVersion", 2, nullptr);

    if (state.serverUrl.isNotEmpty())
        root.setProperty ("serverUrl", state.serverUrl, nullptr);

    if (state.instanceId.isNotEmpty())
        root.setProperty ("instanceId", state.instanceId, nullptr);

    // workspaceState is written even when empty, unlike the other members.
    root.setProperty ("workspaceState", state.workspaceState, nullptr);

    // dawBpm is left out unless it is positive, so 0 or -1 writes nothing.
    if (state.dawBpm > 0.0)
        root.setProperty ("dawBpm", state.dawBpm, nullptr);

    return bytesOf (root);
}

juce::File standaloneSettingsFile (const juce::File& home)
{
    return home.getChildFile (".config").getChildFile ("Brindlewave Beta.settings");
}

bool writeStandaloneState (const juce::File& settingsFile, const StandaloneState& state)
{
    return storeState (settingsFile, serialiseState (state));
}

bool pointStandaloneStateAt (const juce::File& settingsFile, const juce::String& serverUrl)
{
    juce::MemoryBlock kept;
    juce::ValueTree tree;

    // A missing file or key gives an empty string. If the Base64 cannot be decoded, the tree stays
    // invalid. Bytes that do not read as a tree also leave it invalid, and hasType then fails.
    if (kept.fromBase64Encoding (juce::PropertiesFile (settingsFile, standaloneSettingsOptions()).getValue ("filterState")))
        tree = juce::ValueTree::readFromData (kept.getData(), kept.getSize());

    if (! tree.hasType ("VornGen"))
    {
        StandaloneState fresh;
        fresh.serverUrl = serverUrl;
        return writeStandaloneState (settingsFile, fresh);
    }

    // Only serverUrl changes; every other property of the stored tree is written back as it was.
    tree.setProperty ("serverUrl", serverUrl, nullptr);
    return storeState (settingsFile, bytesOf (tree));
}
} // namespace vorn::devserver
