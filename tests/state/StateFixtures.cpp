/*
 * Builds and converts saved states for the state tests. fillEveryField and fillLargestState write
 * known values into a processor by walking the member-pointer tables of the state format, so each
 * field in those tables is filled without naming it. writeState and restoreState wrap
 * getStateInformation and setStateInformation for a whole block, and toBlock and toTree convert
 * between a ValueTree and its binary stream. fillLargestState grows the suggestion lists by trial
 * writes and stops each list when a written state no longer contains the tracks node.
 */
#include "tests/state/StateFixtures.h"

#include "plugin/StateFormat.h"

namespace vorn::state_test
{
using namespace vorn::state;

juce::String textOf (int count, int bytesPerChar)
{
    // The table index is jlimit (1, 4, bytesPerChar) - 1, so a bytesPerChar of 0 gives the first
    // character and 9 gives the last.
    static constexpr juce::juce_wchar charOfSize[] = { 'a', 0x00e9, 0x20ac, 0x1f600 };
    return juce::String::repeatedString (juce::String::charToString (charOfSize[juce::jlimit (1, 4, bytesPerChar) - 1]), count);
}

void fillEveryField (VornGeneratorProcessor& p, const juce::String& tag)
{
    // With tag "A", valueFor ("task") gives "task-A-ü". The trailing two-byte character means each
    // value also goes through UTF-8 when it is written.
    const auto valueFor = [&tag] (juce::StringRef key)
    { return juce::String (key) + "-" + tag + "-\u00fc"; };

    // These are set before the lock is taken. dawBpm and the other numbers are atomics in the
    // processor, and the server URL lives in apiClient.
    p.apiClient.setServerUrl ("https://" + tag + ".state.example");
    p.dawBpm = 128.5f;
    p.detectedBpm = 97.25f;
    p.selectedTrack = 1;

    const std::lock_guard<std::mutex> lock (p.stateMutex);
    p.workspaceState = "{\"workspace\":\"" + valueFor ("workspace") + "\"}";

    p.pendingTaskId = valueFor ("task");
    p.pendingPollType = valueFor ("type");
    p.pendingTaskActive = true;

    for (const auto& field : rootStringFields)
        p.*(field.member) = valueFor (field.key);

    for (const auto& list : suggestionListFields)
        p.*(list.member) = juce::StringArray (valueFor (list.name) + "-1", "", valueFor (list.name) + "-3");

    for (const auto& field : stemFields)
        p.lastStems.*(field.member) = valueFor (field.key);

    p.lastLocalAnalysis.bpm = 120.5f;
    p.lastLocalAnalysis.noteCount = 42;

    for (const auto& field : analysisStringFields)
        p.lastLocalAnalysis.*(field.member) = valueFor (field.key);

    p.lastLocalAnalysis.chordNames = juce::StringArray (valueFor ("chord") + "-Am", valueFor ("chord") + "-F");

    p.lastTracks.clear();

    for (int t = 0; t < 2; ++t)
    {
        TrackInfo track;

        for (const auto& field : trackStringFields)
            track.*(field.member) = valueFor (field.key) + "-" + juce::String (t);

        // The two tracks get durations 30.5 and 31.5.
        track.duration = 30.5f + (float) t;
        p.lastTracks.add (track);
    }

    p.savedPersonas.clear();
    p.savedPersonas.add ({ valueFor ("persona-id"), valueFor ("persona-name") });
    // The second persona has an empty id and only a name.
    p.savedPersonas.add ({ {}, valueFor ("persona-name-only") });
}

namespace
{
    // fillLargestState always sets tracks, so the absence of the lastTracks child in the written
    // tree marks a state that was not written whole.
    bool writtenWhole (VornGeneratorProcessor& p)
    {
        return toTree (writeState (p)).getChildWithName (keys::lastTracks).isValid();
    }

    // Adds list items of `length` characters, one list after the other, while the state is still
    // written whole; answers whether every list filled up before that.
    bool addListItemsWhileWrittenWhole (VornGeneratorProcessor& p, int length)
    {
        for (const auto& list : suggestionListFields)
        {
            auto& items = p.*(list.member);

            while (items.size() < kMaxStoredListItems)
            {
                {
                    const std::lock_guard<std::mutex> lock (p.stateMutex);
                    items.add (textOf (length));
                }

                // When an item stops the state from being written whole, it is removed again,
                // which leaves the last state that did fit, and false is returned. true means
                // every list reached kMaxStoredListItems.
                if (! writtenWhole (p))
                {
                    const std::lock_guard<std::mutex> lock (p.stateMutex);
                    items.remove (items.size() - 1);
                    return false;
                }
            }
        }

        return true;
    }
} // namespace

// The lock scope below closes before the list filling starts, because
// addListItemsWhileWrittenWhole locks stateMutex itself and std::mutex cannot be locked twice by
// one thread.
void fillLargestState (VornGeneratorProcessor& p)
{
    p.dawBpm = 174.0f;
    p.detectedBpm = 87.0f;
    p.selectedTrack = 1;

    {
        const std::lock_guard<std::mutex> lock (p.stateMutex);
        p.workspaceState = textOf (kMaxWorkspaceStateBytes);

        for (const auto& field : rootStringFields)
            p.*(field.member) = textOf (1024);

        for (const auto& field : stemFields)
            p.lastStems.*(field.member) = textOf (512);

        p.lastLocalAnalysis.bpm = 87.0f;
        p.lastLocalAnalysis.noteCount = 1000;

        for (const auto& field : analysisStringFields)
            p.lastLocalAnalysis.*(field.member) = textOf (256);

        for (int i = 0; i < kMaxStoredListItems; ++i)
            p.lastLocalAnalysis.chordNames.add (textOf (16));

        p.lastTracks.clear();

        for (int t = 0; t < kMaxStoredTracks; ++t)
        {
            TrackInfo track;

            for (const auto& field : trackStringFields)
                track.*(field.member) = textOf (512);

            track.duration = 240.0f;
            p.lastTracks.add (track);
        }

        p.savedPersonas.clear();

        for (int i = 0; i < kMaxStoredListItems; ++i)
            p.savedPersonas.add ({ textOf (64), textOf (128) });
    }

    // Whole items first, then one last item as long as still fits.
    if (addListItemsWhileWrittenWhole (p, 1024))
        return;

    // Lengths run 1023, 511, 255, 127, 63, 31, 15, 7, 3, 1 and then stop at 0. Each pass adds
    // items of that length wherever they still fit, so the space left over is filled by ever
    // shorter items.
    for (int length = 1023; length > 0; length /= 2)
        addListItemsWhileWrittenWhole (p, length);
}

juce::MemoryBlock writeState (VornGeneratorProcessor& p)
{
    juce::MemoryBlock block;
    p.getStateInformation (block);
    return block;
}

void restoreState (VornGeneratorProcessor& p, const juce::MemoryBlock& block)
{
    // The block's size is passed as an int, as setStateInformation takes it.
    p.setStateInformation (block.getData(), (int) block.getSize());
}

juce::MemoryBlock toBlock (const juce::ValueTree& tree)
{
    juce::MemoryBlock block;
    // false writes from the start of the empty block instead of appending. The flush before
    // returning makes sure the block holds every byte.
    juce::MemoryOutputStream out (block, false);
    tree.writeToStream (out);
    out.flush();
    return block;
}

juce::ValueTree toTree (const juce::MemoryBlock& block)
{
    // readFromData gives an invalid tree when the bytes do not parse, which the tests check with
    // isValid.
    return juce::ValueTree::readFromData (block.getData(), block.getSize());
}

juce::String statusTextOf (VornGeneratorProcessor& p)
{
    // statusText is shared with other threads, so it is copied under stateMutex.
    const std::lock_guard<std::mutex> lock (p.stateMutex);
    return p.statusText;
}

} // namespace vorn::state_test
