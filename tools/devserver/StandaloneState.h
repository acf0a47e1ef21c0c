#pragma once

#include <juce_data_structures/juce_data_structures.h>

/** The plug-in state that the Standalone program restores at start-up, written where it reads it.

    The Standalone keeps the processor's state, JUCE-Base64 encoded, as "filterState" in its settings
    file "~/.config/Brindlewave Beta.settings". Writing a state there with the dev server's URL as
    "serverUrl" makes the processor sign in against the dev server.
*/
namespace vorn::devserver
{
/** What a written state holds; empty or non-positive members are left out. */
struct StandaloneState
{
    juce::String serverUrl, instanceId, workspaceState;
    double dawBpm = 0.0;
};

/** The state bytes, in the processor's "VornGen" layout. */
juce::MemoryBlock serialiseState (const StandaloneState& state);

/** The Standalone's settings file below `home` (what it reads when HOME is that folder). */
juce::File standaloneSettingsFile (const juce::File& home);

/** Replaces the state kept in the settings file, keeping its other settings. */
bool writeStandaloneState (const juce::File& settingsFile, const StandaloneState& state);

/** Points the state kept in the settings file at `serverUrl`, keeping the rest of that state (a new
    state when there is none yet).
*/
bool pointStandaloneStateAt (const juce::File& settingsFile, const juce::String& serverUrl);
} // namespace vorn::devserver
