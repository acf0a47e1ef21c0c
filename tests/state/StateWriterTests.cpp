/*
 * Pins down the exact tree writeState produces: root type, property names and their order, value
 * kinds, child lists and their item nodes. It also checks the bounds the writer applies: a
 * per-string character cut, per-list counts, leaving out empty values, and the total size limit
 * kStateSizeLimit. Helpers turn trees into ordered name lists, so whole orders are compared as one
 * array. For states over the limit, tests check that all seven child lists go first and then
 * optional root strings, longest first, and that the reader still takes the result.
 */
#include "plugin/StateFormat.h"
#include "tests/state/StateFixtures.h"
#include "tests/support/ScopedHomeFolder.h"

#include <gtest/gtest.h>

using namespace vorn::state;
using namespace vorn::state_test;

namespace
{
// Names are collected in the tree's order, so a comparison also checks the order in which the
// writer set them.
juce::StringArray propertyNames (const juce::ValueTree& tree)
{
    juce::StringArray names;

    for (int i = 0; i < tree.getNumProperties(); ++i)
        names.add (tree.getPropertyName (i).toString());

    return names;
}

juce::StringArray childTypes (const juce::ValueTree& tree)
{
    juce::StringArray types;

    for (const auto& child : tree)
        types.add (child.getType().toString());

    return types;
}

// Serialises through the same toBlock as the tests, so the size can be compared with
// kStateSizeLimit directly.
juce::int64 serialisedSize (const juce::ValueTree& tree)
{
    return (juce::int64) toBlock (tree).getSize();
}

class StateWriter : public ::testing::Test
{
protected:
    vorn::test::ScopedHomeFolder home;
    VornGeneratorProcessor processor;

    // Writes the fixture's processor and parses the block back, so each test inspects the tree a
    // reader would see.
    juce::ValueTree written() { return toTree (writeState (processor)); }
};
} // namespace

TEST_F (StateWriter, FreshProcessorWritesOnlyTheKeysThatAreAlwaysThere)
{
    const auto tree = written();

    EXPECT_EQ (tree.getType().toString(), "VornGen");
    // A fresh processor writes exactly these five keys in this order: workspaceState as an empty
    // string, selectedTrack as int 0, and no child lists.
    EXPECT_EQ (propertyNames (tree), juce::StringArray ("schemaVersion", "serverUrl", "instanceId", "workspaceState", "selectedTrack"));
    EXPECT_TRUE (tree["schemaVersion"].isInt());
    EXPECT_EQ ((int) tree["schemaVersion"], 2);
    EXPECT_EQ (tree["serverUrl"].toString(), VornApiClient::defaultServerUrl());
    EXPECT_EQ (tree["instanceId"].toString(), processor.instanceId);
    EXPECT_TRUE (tree["workspaceState"].isString());
    EXPECT_EQ (tree["workspaceState"].toString(), "");
    EXPECT_TRUE (tree["selectedTrack"].isInt());
    EXPECT_EQ ((int) tree["selectedTrack"], 0);
    EXPECT_EQ (tree.getNumChildren(), 0);
}

TEST_F (StateWriter, EveryFieldIsWrittenInItsPlaceAndKind)
{
    fillEveryField (processor, "w");
    // A fixed clock makes pendingSavedAt exactly predictable; it is reset right after the write.
    setStateClockForTests (1700000000123);
    const auto tree = written();
    setStateClockForTests (0);

    // The expected order puts dawBpm after workspaceState and the three pending keys before
    // detectedBpm and selectedTrack; the root strings follow in table order.
    juce::StringArray expectedNames ("schemaVersion", "serverUrl", "instanceId", "workspaceState", "dawBpm");
    expectedNames.addArray (juce::StringArray ("pendingTaskId", "pendingPollType", "pendingSavedAt", "detectedBpm", "selectedTrack"));

    for (const auto& field : rootStringFields)
        expectedNames.add (field.key.toString());

    EXPECT_EQ (propertyNames (tree), expectedNames);
    EXPECT_EQ (childTypes (tree), juce::StringArray ("loopSuggestions", "sampleSuggestions", "vocalSuggestions", "lastStems", "lastLocalAnalysis", "lastTracks", "savedPersonas"));

    EXPECT_TRUE (tree["dawBpm"].isDouble());
    EXPECT_EQ ((double) tree["dawBpm"], 128.5);
    EXPECT_TRUE (tree["detectedBpm"].isDouble());
    EXPECT_EQ ((double) tree["detectedBpm"], 97.25);
    EXPECT_TRUE (tree["pendingSavedAt"].isInt64());
    EXPECT_EQ ((juce::int64) tree["pendingSavedAt"], 1700000000123);
    EXPECT_EQ (tree["pendingTaskId"].toString(), processor.pendingTaskId);
    EXPECT_EQ (tree["serverUrl"].toString(), "https://w.state.example");
    EXPECT_EQ (tree["aiDetectedKey"].toString(), processor.aiDetectedKey);

    const auto list = tree.getChildWithName ("sampleSuggestions");
    ASSERT_EQ (list.getNumChildren(), 3);
    // Each list item is a child of type "i" with a single "v" property, and the empty second item
    // is still written.
    EXPECT_EQ (list.getChild (1).getType().toString(), "i");
    EXPECT_EQ (propertyNames (list.getChild (1)), juce::StringArray ("v"));
    EXPECT_EQ (list.getChild (1)["v"].toString(), ""); // empty items keep their place

    const auto analysis = tree.getChildWithName ("lastLocalAnalysis");
    // The analysis writes its scalars and URLs as properties, and its chord names as a child list.
    EXPECT_EQ (propertyNames (analysis), juce::StringArray ("bpm", "noteCount", "key", "scale", "vocalsUrl", "instrumentalUrl", "drumsUrl", "bassUrl", "otherUrl", "midiUrl", "logFile"));
    EXPECT_EQ (childTypes (analysis), juce::StringArray ("chordNames"));

    const auto tracks = tree.getChildWithName ("lastTracks");
    ASSERT_EQ (childTypes (tracks), juce::StringArray ("t", "t"));
    EXPECT_EQ (propertyNames (tracks.getChild (0)), juce::StringArray ("id", "audioUrl", "streamUrl", "imageUrl", "title", "tags", "prompt", "modelName", "duration"));
    EXPECT_TRUE (tracks.getChild (1)["duration"].isDouble());

    const auto personas = tree.getChildWithName ("savedPersonas");
    ASSERT_EQ (childTypes (personas), juce::StringArray ("p", "p"));
    // The second persona is written with its name alone, so its id property is left out.
    EXPECT_EQ (propertyNames (personas.getChild (1)), juce::StringArray ("name"));

    EXPECT_EQ (propertyNames (tree.getChildWithName ("lastStems")).size(), 13);
}

// textOf's second argument is the UTF-8 width of each character, as the bytesPerChar loop below
// uses it. With 4-byte characters, the cut to 8192 characters is shown to count characters, not
// bytes, and never to split one.
TEST_F (StateWriter, StringsAreCutToTheirFirst8192CharactersWithoutSplittingOne)
{
    const auto tooLong = textOf (10000, 4);
    const auto exactlyAtBound = textOf (8192, 3);
    {
        const std::lock_guard<std::mutex> lock (processor.stateMutex);
        processor.aiDetectedKey = tooLong;
        processor.boostedStyle = exactlyAtBound;
        processor.loopSuggestions.add (tooLong);
        processor.lastStems.drums = tooLong;
        processor.lastLocalAnalysis.midiUrl = tooLong;
        processor.lastLocalAnalysis.chordNames.add (tooLong);
        processor.lastTracks.add ({});
        processor.lastTracks.getReference (0).prompt = tooLong;
        processor.savedPersonas.add ({ tooLong, {} });
        // The workspace state is the one string the cut skips: all 10000 characters come back.
        processor.workspaceState = textOf (10000, 4); // never cut
    }

    const auto tree = written();
    const auto cut = textOf (8192, 4);

    EXPECT_EQ (tree["aiDetectedKey"].toString(), cut);
    EXPECT_EQ (tree["boostedStyle"].toString(), exactlyAtBound);
    EXPECT_EQ (tree.getChildWithName ("loopSuggestions").getChild (0)["v"].toString(), cut);
    EXPECT_EQ (tree.getChildWithName ("lastStems")["drums"].toString(), cut);
    EXPECT_EQ (tree.getChildWithName ("lastLocalAnalysis")["midiUrl"].toString(), cut);
    EXPECT_EQ (tree.getChildWithName ("lastLocalAnalysis").getChildWithName ("chordNames").getChild (0)["v"].toString(), cut);
    EXPECT_EQ (tree.getChildWithName ("lastTracks").getChild (0)["prompt"].toString(), cut);
    EXPECT_EQ (tree.getChildWithName ("savedPersonas").getChild (0)["id"].toString(), cut);
    EXPECT_EQ (tree["workspaceState"].toString().length(), 10000);
}

// Lists and personas keep their first 64 items, so index 63 holds "63", and tracks keep their
// first 8.
TEST_F (StateWriter, ListsTracksAndPersonasAreBoundedByCount)
{
    {
        const std::lock_guard<std::mutex> lock (processor.stateMutex);

        for (int i = 0; i < 100; ++i)
            processor.vocalSuggestions.add (juce::String (i));

        for (int i = 0; i < 9; ++i)
            processor.lastTracks.add ({});

        for (int i = 0; i < 70; ++i)
            processor.savedPersonas.add ({ "id" + juce::String (i), {} });
    }

    const auto tree = written();
    const auto list = tree.getChildWithName ("vocalSuggestions");

    ASSERT_EQ (list.getNumChildren(), 64);
    EXPECT_EQ (list.getChild (63)["v"].toString(), "63");
    EXPECT_EQ (tree.getChildWithName ("lastTracks").getNumChildren(), 8);
    // The eighth track, empty, is still written as a child with no properties, so track positions
    // stay in place.
    EXPECT_EQ (tree.getChildWithName ("lastTracks").getChild (7).getNumProperties(), 0); // an empty track keeps its place
    EXPECT_EQ (tree.getChildWithName ("savedPersonas").getNumChildren(), 64);
}

// An empty persona, a zero note count, empty stems, an inactive pending task, a negative dawBpm
// and a NaN detectedBpm each write nothing. Only the five always-present keys remain, with no
// children.
TEST_F (StateWriter, EmptyValuesWriteNothing)
{
    {
        const std::lock_guard<std::mutex> lock (processor.stateMutex);
        processor.savedPersonas.add ({});
        processor.savedPersonas.add ({});
        processor.lastLocalAnalysis.noteCount = 0;
        processor.lastStems = {};
        processor.pendingTaskId = "task";
    }

    processor.dawBpm = -1.0f;
    processor.detectedBpm = std::numeric_limits<float>::quiet_NaN();

    const auto tree = written(); // the pending task is not active
    EXPECT_EQ (tree.getNumProperties(), 5);
    EXPECT_EQ (tree.getNumChildren(), 0);
}

// A positive note count alone is enough to write the analysis node.
TEST_F (StateWriter, AnAnalysisWithOnlyItsNoteCountIsWrittenWhenTheCountIsPositive)
{
    processor.lastLocalAnalysis.noteCount = 5;
    const auto analysis = written().getChildWithName ("lastLocalAnalysis");

    ASSERT_TRUE (analysis.isValid());
    EXPECT_EQ (propertyNames (analysis), juce::StringArray ("noteCount"));
    EXPECT_EQ ((int) analysis["noteCount"], 5);
}

TEST_F (StateWriter, ThePendingTaskIsWrittenOnlyWhenActiveWithAnId)
{
    struct Case
    {
        bool active;
        const char* id;
        bool written;
    };

    // The pending task needs both an active flag and a non-empty id. pendingPollType is cleared
    // each pass, yet it is written in the first case, so the three pending keys are written or
    // left out together.
    for (const auto& c : { Case { true, "task", true }, Case { true, "", false }, Case { false, "task", false } })
    {
        processor.pendingTaskActive = c.active;
        {
            const std::lock_guard<std::mutex> lock (processor.stateMutex);
            processor.pendingTaskId = c.id;
            processor.pendingPollType = {};
        }

        const auto tree = written();
        EXPECT_EQ (tree.hasProperty ("pendingTaskId"), c.written) << c.active << " '" << c.id << "'";
        EXPECT_EQ (tree.hasProperty ("pendingPollType"), c.written);
        EXPECT_EQ (tree.hasProperty ("pendingSavedAt"), c.written);
    }
}

TEST_F (StateWriter, BytesAlreadyInTheHostsBlockStayInFront)
{
    const juce::String prefix ("host bytes");
    juce::MemoryBlock block (prefix.toRawUTF8(), prefix.getNumBytesAsUTF8());
    // getStateInformation appends to the host's block instead of replacing it; the size and byte
    // checks show that the prefix stays in front, followed by exactly what writeState gives alone.
    processor.getStateInformation (block);

    const auto alone = writeState (processor);
    ASSERT_EQ (block.getSize(), prefix.getNumBytesAsUTF8() + alone.getSize());
    EXPECT_EQ (juce::String::fromUTF8 (static_cast<const char*> (block.getData()), (int) prefix.getNumBytesAsUTF8()), prefix);
    EXPECT_EQ (memcmp (block.begin() + prefix.getNumBytesAsUTF8(), alone.getData(), alone.getSize()), 0);
}

TEST_F (StateWriter, AStateOfExactlyTheLimitKeepsEveryChildAndOneByteMoreDropsAllSeven)
{
    fillEveryField (processor, "limit");
    processor.pendingTaskActive = false;
    {
        const std::lock_guard<std::mutex> lock (processor.stateMutex);

        // Forty 8000-character suggestions plus a 100000-character workspace push the state close
        // to the limit while keeping it below.
        for (int i = 0; i < 40; ++i)
            processor.loopSuggestions.add (textOf (8000));

        processor.workspaceState = textOf (100000);
    }

    const auto size = (juce::int64) writeState (processor).getSize();
    ASSERT_LT (size, (juce::int64) kStateSizeLimit);
    {
        const std::lock_guard<std::mutex> lock (processor.stateMutex);
        // The workspace grows by the measured gap. If the first write was 500 bytes under the
        // limit, it becomes 100500 characters and the block lands on the limit exactly, as long as
        // each added character adds one byte.
        processor.workspaceState = textOf (100000 + (int) ((juce::int64) kStateSizeLimit - size));
    }

    const auto atLimit = writeState (processor);
    EXPECT_EQ (atLimit.getSize(), kStateSizeLimit);
    EXPECT_EQ (toTree (atLimit).getNumChildren(), 7);

    {
        const std::lock_guard<std::mutex> lock (processor.stateMutex);
        // One byte over the limit drops all seven child lists at once, yet every root property is
        // still written.
        processor.workspaceState += "a";
    }

    const auto tree = toTree (writeState (processor));
    EXPECT_EQ (tree.getNumChildren(), 0);
    EXPECT_EQ (tree.getNumProperties(), 22); // every root property stays
}

//==============================================================================
namespace
{
// Checks the writer's fit of an oversized state: it is within the limit, it dropped optional root
// strings longest first (equal lengths in writing order), and not one more than it had to.
void expectLongestRootStringsDropped (VornGeneratorProcessor& processor)
{
    juce::StringArray dropped, kept;
    juce::Array<size_t> droppedBytes, keptBytes;
    const auto block = writeState (processor);
    auto tree = toTree (block);

    ASSERT_LE (block.getSize(), kStateSizeLimit);
    EXPECT_EQ (tree.getNumChildren(), 0);

    for (const auto& field : rootStringFields)
    {
        // The expected value is the string after the 8192-character cut, because strings are cut
        // before the fit is measured.
        const auto value = firstCharacters (processor.*(field.member), kMaxStoredStringChars);
        const bool isKept = tree.hasProperty (field.key);
        (isKept ? kept : dropped).add (field.key.toString());
        (isKept ? keptBytes : droppedBytes).add (value.getNumBytesAsUTF8());

        if (isKept)
        {
            EXPECT_EQ (tree[field.key].toString(), value);
        }
    }

    ASSERT_FALSE (dropped.isEmpty());

    // Every dropped string is at least as large as every kept one, which is the longest-first rule
    // in bytes.
    for (auto droppedSize : droppedBytes)
        for (auto keptSize : keptBytes)
            EXPECT_GE (droppedSize, keptSize);

    // These keys must survive the fit; pendingTaskId is checked too, so the caller's processor
    // must have an active task.
    for (const auto* key : { "schemaVersion", "serverUrl", "instanceId", "workspaceState", "dawBpm", "pendingTaskId", "pendingPollType", "pendingSavedAt", "selectedTrack" })
        EXPECT_TRUE (tree.hasProperty (key)) << key;

    // Putting back the last string dropped (the shortest, or the latest of equal ones) must not fit.
    int last = 0;

    // Finds the smallest dropped string; since <= lets a later equal size win, ties go to the one
    // written last, matching the order in which the writer drops strings.
    for (int i = 1; i < dropped.size(); ++i)
        if (droppedBytes[i] <= droppedBytes[last])
            last = i;

    for (const auto& field : rootStringFields)
        if (field.key.toString() == dropped[last])
            tree.setProperty (field.key, firstCharacters (processor.*(field.member), kMaxStoredStringChars), nullptr);

    // If the tree still fit with that string put back, the writer would have dropped one string
    // more than it needed to.
    EXPECT_GT (serialisedSize (tree), (juce::int64) kStateSizeLimit);

    // And the reader takes the state whole.
    VornGeneratorProcessor reader;
    // The reader must still take the workspace and pending task from a state trimmed this way.
    restoreState (reader, block);
    const std::lock_guard<std::mutex> lock (reader.stateMutex);
    EXPECT_EQ (reader.workspaceState, processor.workspaceState);
    EXPECT_EQ (reader.pendingTaskId, processor.pendingTaskId);
}
} // namespace

TEST_F (StateWriter, TheLargestInputsAreFitByDroppingRootStringsInWritingOrderWhenEquallyLong)
{
    fillEveryField (processor, "largest");
    {
        const std::lock_guard<std::mutex> lock (processor.stateMutex);
        // kMaxWorkspaceStateBytes / 4 characters of 4 bytes each is the largest workspace in
        // bytes.
        processor.workspaceState = textOf (kMaxWorkspaceStateBytes / 4, 4);

        for (const auto& field : rootStringFields)
            processor.*(field.member) = textOf (9000, 4);

        for (const auto& list : suggestionListFields)
            for (int i = 0; i < kMaxStoredListItems; ++i)
                (processor.*(list.member)).add (textOf (9000, 4));
    }

    expectLongestRootStringsDropped (processor);
}

TEST_F (StateWriter, RootStringsOfDifferentLengthsAreDroppedLongestFirst)
{
    fillEveryField (processor, "mixed");
    {
        const std::lock_guard<std::mutex> lock (processor.stateMutex);
        processor.workspaceState = textOf (kMaxWorkspaceStateBytes / 2, 2);

        // From shortest to longest in UTF-8 bytes, with ties, so that writing order and length order
        // differ.
        int bytesPerChar = 1;

        for (const auto& field : rootStringFields)
            processor.*(field.member) = textOf (8192, bytesPerChar++ % 4 + 1);
    }

    expectLongestRootStringsDropped (processor);
}
