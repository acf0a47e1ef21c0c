#include "StandaloneState.h"

namespace vorn::devserver
{
juce::MemoryBlock serialiseState (const StandaloneState& state)
{
    juce::ValueTree root ("VornGen");
    root.setProperty ("schemaVersion", 2, nullptr);

    if (state.serverUrl.isNotEmpty())
        root.setProperty ("serverUrl", state.serverUrl, nullptr);

    if (state.instanceId.isNotEmpty())
        root.setProperty ("instanceId", state.instanceId, nullptr);

    root.setProperty ("workspaceState", state.workspaceState, nullptr);

    if (state.dawBpm > 0.0)
        root.setProperty ("dawBpm", state.dawBpm, nullptr);

    juce::MemoryBlock bytes;
    juce::MemoryOutputStream out (bytes, false);
    root.writeToStream (out);
    out.flush();
    return bytes;
}

juce::File standaloneSettingsFile (const juce::File& home)
{
    return home.getChildFile (".config").getChildFile ("Brindlewave Beta.settings");
}

bool writeStandaloneState (const juce::File& settingsFile, const StandaloneState& state)
{
    if (! settingsFile.getParentDirectory().createDirectory())
        return false;

    juce::PropertiesFile::Options options;
    options.applicationName = "Brindlewave Beta";
    options.filenameSuffix = ".settings";
    options.millisecondsBeforeSaving = -1;

    juce::PropertiesFile settings (settingsFile, options);
    settings.setValue ("filterState", serialiseState (state).toBase64Encoding());
    return settings.save();
}
} // namespace vorn::devserver
