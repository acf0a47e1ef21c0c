#include "tests/host/support/PluginHost.h"

#include <gtest/gtest.h>

// The plug-in state through the real VST3 wrapper: what one instance saves, another restores, as a
// host does when it reopens a project or duplicates a track.

namespace
{
using namespace brindlewave::host;

/** The plug-in's saved tree inside the host's state of `plugin` (the wrapper's own data follows the
    tree and is not part of it).
*/
juce::ValueTree savedTree (juce::AudioPluginInstance& plugin)
{
    juce::MemoryBlock hostState;
    plugin.getStateInformation (hostState);

    const auto component = pluginStateIn (hostState);
    return juce::ValueTree::readFromData (component.getData(), component.getSize());
}

/** Hands `tree` to the plug-in the way the host restores a saved project. */
void restoreTree (juce::AudioPluginInstance& plugin, const juce::ValueTree& tree)
{
    juce::MemoryBlock component;
    {
        juce::MemoryOutputStream out (component, false);
        tree.writeToStream (out);
    }

    const auto hostState = hostStateHolding (component);
    plugin.setStateInformation (hostState.getData(), (int) hostState.getSize());
}

std::unique_ptr<juce::AudioPluginInstance> loadPlugin()
{
    auto loaded = loadBuiltVst3();
    EXPECT_NE (loaded.instance, nullptr) << loaded.error;
    return std::move (loaded.instance);
}

/** A project's state as the web UI and a finished task leave it. */
juce::ValueTree projectState (const juce::String& instanceId)
{
    juce::ValueTree tree ("VornGen", { { "schemaVersion", 2 }, { "serverUrl", "https://studio.state.example" }, { "instanceId", instanceId }, { "workspaceState", juce::String (juce::CharPointer_UTF8 ("{\"prompt\":\"caf\xc3\xa9 strings\"}")) }, { "dawBpm", 124.0 }, { "selectedTrack", 1 }, { "trackAUrl", "https://cdn.state.example/a.wav" }, { "trackBUrl", "https://cdn.state.example/b.wav" }, { "lastTaskId", "task-7" }, { "lastAudioId", "audio-7" } });

    // Children in the order the plug-in writes them.
    tree.appendChild (juce::ValueTree ("lastStems", { { "vocals", "https://cdn.state.example/v.wav" } }), nullptr);
    juce::ValueTree tracks ("lastTracks");
    tracks.appendChild (juce::ValueTree ("t", { { "id", "audio-7" }, { "audioUrl", "https://cdn.state.example/a.wav" }, { "title", "First" }, { "duration", 30.5 } }), nullptr);
    tracks.appendChild (juce::ValueTree ("t", { { "id", "audio-8" }, { "audioUrl", "https://cdn.state.example/b.wav" }, { "title", "Second" } }), nullptr);
    tree.appendChild (tracks, nullptr);
    return tree;
}

/** The tree with its instance id set aside, for comparing everything else. */
juce::ValueTree withoutInstanceId (juce::ValueTree tree)
{
    tree = tree.createCopy();
    tree.removeProperty ("instanceId", nullptr);
    return tree;
}

TEST (StateThroughTheWrapper, AStateSavedByOneInstanceIsRestoredByAnother)
{
    auto first = loadPlugin();
    ASSERT_NE (first, nullptr);
    restoreTree (*first, projectState ("0123-abcd-4567"));

    const auto saved = savedTree (*first);
    ASSERT_TRUE (saved.isValid());
    ASSERT_TRUE (saved.hasType ("VornGen"));
    EXPECT_TRUE (withoutInstanceId (saved).isEquivalentTo (withoutInstanceId (projectState ({})))) << saved.toXmlString();
    EXPECT_EQ (saved["instanceId"].toString(), "0123-abcd-4567");

    // A second live instance (a duplicated track) restores everything, but not the id its twin holds.
    auto second = loadPlugin();
    ASSERT_NE (second, nullptr);
    restoreTree (*second, saved);

    const auto restored = savedTree (*second);
    EXPECT_TRUE (withoutInstanceId (restored).isEquivalentTo (withoutInstanceId (saved))) << restored.toXmlString();
    EXPECT_NE (restored["instanceId"].toString(), "0123-abcd-4567");
    EXPECT_EQ (restored["instanceId"].toString().length(), 36);

    // Once the first instance is gone, its id is free: the project reopened keeps it.
    first.reset();
    auto reopened = loadPlugin();
    ASSERT_NE (reopened, nullptr);
    restoreTree (*reopened, saved);
    EXPECT_EQ (savedTree (*reopened)["instanceId"].toString(), "0123-abcd-4567");
}

TEST (StateThroughTheWrapper, AStateTheReaderRefusesChangesNothing)
{
    auto plugin = loadPlugin();
    ASSERT_NE (plugin, nullptr);
    restoreTree (*plugin, projectState ("feed-0002"));
    const auto before = savedTree (*plugin);

    auto refused = projectState ("beef-0003");
    refused.setProperty ("schemaVersion", 201, nullptr);
    refused.setProperty ("workspaceState", "not taken", nullptr);
    restoreTree (*plugin, refused);

    EXPECT_TRUE (savedTree (*plugin).isEquivalentTo (before));
}
} // namespace
