/*
 * Feeds setStateInformation hand-built states and checks, field by field, what the processor takes
 * and what it keeps. stateWith and nodeWithChildren build trees that the fixture's restore
 * serialises, and StreamBuilder writes raw ValueTree streams that the tree API cannot produce. get
 * and set read and write string fields under stateMutex. Several tests write the credentials file
 * first, then check that the saved sign-in loads even when the state itself is refused. The case
 * tables pair a stored value with whether it is taken, and each case resets the field first, so a
 * kept value can be told apart from a taken one.
 */
#include "plugin/CredentialsFile.h"
#include "plugin/StateFormat.h"
#include "tests/state/StateFixtures.h"
#include "tests/support/ScopedHomeFolder.h"

#include <gtest/gtest.h>

using namespace vorn::state;
using namespace vorn::state_test;

namespace
{
using Properties = std::initializer_list<std::pair<const char*, juce::var>>;

/** A "VornGen" tree of version 2 with these root properties. */
juce::ValueTree stateWith (Properties properties = {})
{
    juce::ValueTree tree ("VornGen");
    // Version 2 is one of the versions whose every key is read, as SchemaVersionsGateHowMuchIsRead
    // shows.
    tree.setProperty ("schemaVersion", 2, nullptr);

    for (const auto& [key, value] : properties)
        tree.setProperty (key, value, nullptr);

    return tree;
}

/** A node of `type` with `numChildren` children of type "i" built by `makeChild`. */
template <typename MakeChild>
juce::ValueTree nodeWithChildren (const char* type, int numChildren, MakeChild makeChild)
{
    juce::ValueTree node (type);

    for (int i = 0; i < numChildren; ++i)
    {
        juce::ValueTree child ("i");
        makeChild (i, child);
        node.appendChild (child, nullptr);
    }

    return node;
}

// ensureSize with true fills the added bytes with zeros, so the padded block differs from the
// valid one only in size.
juce::MemoryBlock paddedTo (juce::MemoryBlock block, size_t size)
{
    block.ensureSize (size, true);
    return block;
}

class StateReader : public ::testing::Test
{
protected:
    vorn::test::ScopedHomeFolder home;
    VornGeneratorProcessor processor;

    // The tree goes through toBlock, the same serialisation the writer uses.
    void restore (const juce::ValueTree& tree) { restoreState (processor, toBlock (tree)); }

    // Takes a pointer to any String member of the processor, so one helper serves every string
    // field.
    juce::String get (juce::String VornGeneratorProcessor::*field)
    {
        const std::lock_guard<std::mutex> lock (processor.stateMutex);
        return processor.*field;
    }

    void set (juce::String VornGeneratorProcessor::*field, const juce::String& value)
    {
        const std::lock_guard<std::mutex> lock (processor.stateMutex);
        processor.*field = value;
    }
};
} // namespace

//==============================================================================
TEST_F (StateReader, BlocksOutsideTheSizeBoundsAreNotReadAtAll)
{
    vorn::credentials::writeCredentialsFile ("saved-user", "saved-password", "https://service.example");
    const auto valid = toBlock (stateWith ({ { "workspaceState", "restored" } }));
    const auto oversized = paddedTo (valid, kStateSizeLimit + 1);

    processor.setStateInformation (nullptr, 100);
    processor.setStateInformation (valid.getData(), 0);
    processor.setStateInformation (oversized.getData(), (int) oversized.getSize());

    EXPECT_EQ (get (&VornGeneratorProcessor::workspaceState), "");
    EXPECT_EQ (get (&VornGeneratorProcessor::savedUsername), ""); // not even the saved sign-in is read
}

// A single zero byte is not a state but is within the bounds, so the sign-in still loads. A block
// padded to exactly kStateSizeLimit is read in full.
TEST_F (StateReader, BlocksOfOneByteToTheLimitAreRead)
{
    vorn::credentials::writeCredentialsFile ("saved-user", "saved-password", "https://service.example");
    const char zero = 0;
    processor.setStateInformation (&zero, 1);
    EXPECT_EQ (get (&VornGeneratorProcessor::savedUsername), "saved-user");

    const auto atLimit = paddedTo (toBlock (stateWith ({ { "workspaceState", "restored" } })), kStateSizeLimit);
    restoreState (processor, atLimit);
    EXPECT_EQ (get (&VornGeneratorProcessor::workspaceState), "restored");
}

TEST_F (StateReader, BlocksThatAreNotAStateChangeNothingButStillLoadTheSavedSignIn)
{
    const juce::String garbage ("this is not a tree at all");
    juce::ValueTree otherType ("OtherPlugin");
    otherType.setProperty ("workspaceState", "restored", nullptr);

    // One block is plain text that is not a tree; the other is a tree of another type carrying a
    // key that a state would take.
    for (const auto& block : { juce::MemoryBlock (garbage.toRawUTF8(), garbage.getNumBytesAsUTF8()), toBlock (otherType) })
    {
        // The user name is cleared on each pass because the saved sign-in is read only while no
        // user name is held.
        set (&VornGeneratorProcessor::savedUsername, {});
        vorn::credentials::writeCredentialsFile ("saved-user", "saved-password", "https://service.example");
        restoreState (processor, block);

        EXPECT_EQ (get (&VornGeneratorProcessor::workspaceState), "");
        EXPECT_EQ (get (&VornGeneratorProcessor::savedUsername), "saved-user");
        EXPECT_EQ (get (&VornGeneratorProcessor::savedPassword), "saved-password");
    }
}

// A held user name keeps the file's one from loading. Once the name is cleared, even a restore
// refused for version 201 loads it.
TEST_F (StateReader, TheSavedSignInIsReadOnlyWhileNoUserNameIsHeld)
{
    vorn::credentials::writeCredentialsFile ("file-user", "file-password", "https://service.example");
    set (&VornGeneratorProcessor::savedUsername, "held-user");
    restore (stateWith());
    EXPECT_EQ (get (&VornGeneratorProcessor::savedUsername), "held-user");

    set (&VornGeneratorProcessor::savedUsername, {});
    restore (stateWith ({ { "schemaVersion", 201 } })); // a refused version still loads it
    EXPECT_EQ (get (&VornGeneratorProcessor::savedUsername), "file-user");
}

//==============================================================================
namespace
{
// Hand-made streams in JUCE's ValueTree format.
struct StreamBuilder
{
    juce::MemoryOutputStream out;

    StreamBuilder& text (const char* s)
    {
        // strlen + 1 also writes the terminating zero that ends each name in the stream.
        out.write (s, strlen (s) + 1);
        return *this;
    }

    StreamBuilder& count (int n)
    {
        // Counts use JUCE's compressed int encoding, as the ValueTree stream does.
        out.writeCompressedInt (n);
        return *this;
    }

    StreamBuilder& bytes (std::initializer_list<int> values)
    {
        // Each value is written as a single byte, so raw header and content bytes can be placed by
        // hand.
        for (auto v : values)
            out.writeByte ((char) v);

        return *this;
    }

    juce::MemoryBlock block() const { return out.getMemoryBlock(); }
};
} // namespace

TEST_F (StateReader, HostileBlocksAreRefusedWithoutHarm)
{
    vorn::credentials::writeCredentialsFile ("saved-user", "saved-password", "https://service.example");

    StreamBuilder deep; // 100,000 nested trees, far deeper than any state
    // Each level writes a type "t", zero properties and one child, so the next "t" becomes that
    // child.
    for (int i = 0; i < 100000; ++i)
        deep.text ("t").count (0).count (1);

    StreamBuilder hugeChildCount; // claims two billion children
    // Zero properties, then a child count far beyond what the stream holds.
    hugeChildCount.text ("VornGen").count (0).count (0x7fffffff);

    StreamBuilder hugePropertyCount; // claims two billion properties and ends
    hugePropertyCount.text ("VornGen").count (0x7fffffff);

    StreamBuilder hugeBinary; // a binary value that claims two gigabytes
    hugeBinary.text ("VornGen").count (1).text ("workspaceState").count (0x7fffffff).bytes ({ 8, 1, 2, 3 });

    StreamBuilder repeatedName; // one name twice, each time with an empty binary value
    repeatedName.text ("VornGen").count (2).text ("x").count (1).bytes ({ 8 }).text ("x").count (1).bytes ({ 8 });

    StreamBuilder deepArrays; // arrays nested 100,000 times
    deepArrays.text ("VornGen").count (1).text ("workspaceState");
    for (int i = 0; i < 100000; ++i)
        deepArrays.count (2).bytes ({ 7 }).count (1);

    StreamBuilder cutCharacter; // a text whose last character lacks its continuation bytes
    cutCharacter.text ("VornGen").count (1).text ("workspaceState").count (3).bytes ({ 5, 0xe2, 0x82 });

    StreamBuilder longerForm; // "v" and the same letter in a needlessly long form: one name twice
    longerForm.text ("VornGen").count (2).text ("v").count (1).bytes ({ 3 }).bytes ({ 0xc1, 0xb6, 0 }).count (1).bytes ({ 3 });

    StreamBuilder negatedMinimum; // a size field whose negation overflows
    negatedMinimum.text ("VornGen").count (1).text ("workspaceState").bytes ({ 0x84, 0, 0, 0, 0x80 });

    StreamBuilder lowestItemCount; // an array whose item count is the lowest int
    lowestItemCount.text ("VornGen").count (1).text ("workspaceState").count (6).bytes ({ 7, 0x04, 0, 0, 0, 0x80 });

    // For every malformed stream, nothing of the state is taken, and the saved sign-in still
    // loads.
    for (const auto* builder : { &deep, &hugeChildCount, &hugePropertyCount, &hugeBinary, &repeatedName, &longerForm, &deepArrays, &cutCharacter, &negatedMinimum, &lowestItemCount })
    {
        // The name is cleared before each block so that the credentials are loaded again for every
        // stream.
        set (&VornGeneratorProcessor::savedUsername, {});
        restoreState (processor, builder->block());

        EXPECT_EQ (get (&VornGeneratorProcessor::workspaceState), "");
        EXPECT_EQ (get (&VornGeneratorProcessor::savedUsername), "saved-user");
    }
}

TEST_F (StateReader, AStateCutShortByDamageIsReadAsFarAsItGoes)
{
    fillEveryField (processor, "damaged");
    auto block = writeState (processor);
    // Cutting 40 bytes breaks only the last child of the stream, so everything written before it
    // can still be read.
    block.setSize (block.getSize() - 40); // inside the personas, the last child

    VornGeneratorProcessor restored;
    restoreState (restored, block);

    // This locks the restored processor. get locks the fixture's processor, which has a different
    // mutex, so calling it while this lock is held is allowed.
    const std::lock_guard<std::mutex> lock (restored.stateMutex);
    EXPECT_EQ (restored.workspaceState, get (&VornGeneratorProcessor::workspaceState));
    EXPECT_EQ (restored.lastTracks.size(), 2);
}

//==============================================================================
TEST_F (StateReader, SchemaVersionsGateHowMuchIsRead)
{
    // refused takes nothing, sharedKeysOnly takes workspaceState but neither lastTaskId nor
    // selectedTrack, and everything takes all three, as the checks below show.
    enum Outcome
    {
        refused,
        sharedKeysOnly,
        everything
    };

    struct Case
    {
        juce::var version;
        Outcome outcome;
    };

    // Only integers and digit-only texts count as versions. 2.0, " 2" and "2a" are refused, while
    // "002" is read as 2. 3 up to 200 read the shared keys only, and 201 and above are refused.
    const Case cases[] = {
        { {}, everything }, // missing: version 0
        { 0, everything },
        { 2, everything },
        { (juce::int64) 2, everything },
        { "2", everything },
        { "002", everything },
        { 3, sharedKeysOnly },
        { "200", sharedKeysOnly },
        { 200, sharedKeysOnly },
        { 201, refused },
        { "201", refused },
        { "99999999999999999999", refused },
        { -1, refused },
        { "-1", refused },
        { "2a", refused },
        { "", refused },
        { " 2", refused },
        { 2.0, refused },
        { true, refused },
    };

    for (const auto& c : cases)
    {
        set (&VornGeneratorProcessor::workspaceState, "old");
        set (&VornGeneratorProcessor::lastTaskId, "old");
        processor.selectedTrack = 0;

        auto tree = stateWith ({ { "workspaceState", "new" }, { "lastTaskId", "new" }, { "selectedTrack", 1 } });

        if (c.version.isVoid())
            tree.removeProperty ("schemaVersion", nullptr);
        else
            tree.setProperty ("schemaVersion", c.version, nullptr);

        restore (tree);

        // Text versions are marked, so a failing "2" can be told apart from a failing 2.
        const auto label = c.version.toString() + (c.version.isString() ? " (text)" : "");
        EXPECT_EQ (get (&VornGeneratorProcessor::workspaceState), c.outcome == refused ? "old" : "new") << label;
        EXPECT_EQ (get (&VornGeneratorProcessor::lastTaskId), c.outcome == everything ? "new" : "old") << label;
        EXPECT_EQ (processor.selectedTrack.load(), c.outcome == everything ? 1 : 0) << label;
    }
}

TEST_F (StateReader, TheServerUrlIsCleanedOrFallsBackToTheDefault)
{
    const auto longest = "https://" + textOf (kMaxServerUrlChars - 8);
    const auto defaultUrl = VornApiClient::defaultServerUrl();

    struct Case
    {
        juce::var stored;
        juce::String expected;
    };

    // Surrounding spaces and trailing slashes are removed. A value that is empty after that,
    // missing or not text falls back to the default, while one character over the bound keeps the
    // current URL.
    const Case cases[] = {
        { " https://a.example/// ", "https://a.example" },
        { "https://b.example/ /", "https://b.example" },
        { "/", defaultUrl },
        { "   ", defaultUrl },
        { "", defaultUrl },
        { {}, defaultUrl }, // missing
        { 5, defaultUrl },
        { longest, longest },
        { longest + "x", "https://current.example" }, // too long to take: the current one stays
    };

    for (const auto& c : cases)
    {
        // Each case starts from the same current URL, so a refused value shows up as this one.
        processor.apiClient.setServerUrl ("https://current.example");
        auto tree = stateWith ({ { "serverUrl", c.stored } });

        if (c.stored.isVoid())
            tree.removeProperty ("serverUrl", nullptr);

        restore (tree);
        EXPECT_TRUE (processor.apiClient.getServerUrl() == c.expected) << "'" << c.stored.toString().substring (0, 40) << "' -> '" << processor.apiClient.getServerUrl().substring (0, 40) << "'";
    }
}

TEST_F (StateReader, OnlyInstanceIdsOfHexDigitsAndDashesAreTaken)
{
    // Replacing 'a' with 'F' turns the text into hex digits exactly kMaxInstanceIdChars long.
    const auto longest = textOf (kMaxInstanceIdChars).replaceCharacter ('a', 'F');

    struct Case
    {
        juce::var stored;
        bool taken;
    };

    const Case cases[] = {
        { "0123456789abcdef-ABCDEF", true },
        { longest, true },
        { longest + "0", false },
        { "abcg", false },
        { "", false },
        { "12 34", false },
        { 1234, false },
    };

    for (const auto& c : cases)
    {
        // Restoring a known id first means a refused id shows as "5e7-0" staying in place.
        restore (stateWith ({ { "instanceId", "5e7-0" } }));
        ASSERT_EQ (get (&VornGeneratorProcessor::instanceId), "5e7-0");

        restore (stateWith ({ { "instanceId", c.stored } }));
        EXPECT_EQ (get (&VornGeneratorProcessor::instanceId), c.taken ? c.stored.toString() : "5e7-0") << c.stored.toString().substring (0, 80);
    }
}

TEST_F (StateReader, AnIdLiveInAnotherInstanceIsReplacedByAFreshOne)
{
    // The other processor holds "abc-123" first. When the fixture's processor restores the same
    // state, it gets a fresh 36-character id instead.
    VornGeneratorProcessor other;
    const auto state = stateWith ({ { "instanceId", "abc-123" } });

    restoreState (other, toBlock (state));
    ASSERT_EQ (other.instanceId, "abc-123");

    restore (state);
    const auto freshId = get (&VornGeneratorProcessor::instanceId);
    EXPECT_NE (freshId, "abc-123");
    EXPECT_EQ (freshId.length(), 36);

    // Restoring the processor's own current id keeps it.
    restore (stateWith ({ { "instanceId", freshId } }));
    EXPECT_EQ (get (&VornGeneratorProcessor::instanceId), freshId);
}

TEST_F (StateReader, TheWorkspaceTextIsTakenUpToItsByteBound)
{
    struct Case
    {
        juce::String stored;
        bool taken;
    };

    // The four-byte cases differ from the one-byte ones only in bytes per character, so the bound
    // counts UTF-8 bytes, not characters. An empty text is taken.
    const Case cases[] = {
        { textOf (kMaxWorkspaceStateBytes), true },
        { textOf (kMaxWorkspaceStateBytes / 4, 4), true },
        { textOf (kMaxWorkspaceStateBytes + 1), false },
        { textOf (kMaxWorkspaceStateBytes / 4 - 1, 4) + "abcde", false },
        { "", true },
    };

    for (const auto& c : cases)
    {
        set (&VornGeneratorProcessor::workspaceState, "current");
        restore (stateWith ({ { "workspaceState", c.stored } }));
        EXPECT_TRUE (get (&VornGeneratorProcessor::workspaceState) == (c.taken ? c.stored : "current")) << c.stored.getNumBytesAsUTF8() << " bytes";
    }
}

// dawBpm takes numbers from 20 to 300, detectedBpm takes numbers above 0 up to 1000, and
// selectedTrack takes only integers 0 and 1. Texts, bools and NaN are refused, and so is 1.0 for
// selectedTrack.
TEST_F (StateReader, NumbersAreTakenOnlyOfTheirKindAndRange)
{
    enum Field
    {
        dawBpm,
        detectedBpm,
        selectedTrack
    };

    struct Case
    {
        Field field;
        juce::var stored;
        bool taken;
    };

    const auto notANumber = std::numeric_limits<double>::quiet_NaN();
    const Case cases[] = {
        { dawBpm, 19.9, false },
        { dawBpm, 20.0, true },
        { dawBpm, 300, true },
        { dawBpm, (juce::int64) 150, true },
        { dawBpm, 300.1, false },
        { dawBpm, "120", false },
        { dawBpm, notANumber, false },
        { detectedBpm, 0.0, false },
        { detectedBpm, 0.5, true },
        { detectedBpm, 1000, true },
        { detectedBpm, 1000.5, false },
        { detectedBpm, true, false },
        { selectedTrack, 1, true },
        { selectedTrack, (juce::int64) 1, true },
        { selectedTrack, 2, false },
        { selectedTrack, -1, false },
        { selectedTrack, 1.0, false },
        { selectedTrack, "1", false },
    };

    // The key order must match the Field enum, which is also used to index the values array below.
    const char* keys[] = { "dawBpm", "detectedBpm", "selectedTrack" };

    for (const auto& c : cases)
    {
        processor.dawBpm = 99.0f;
        processor.detectedBpm = 99.0f;
        processor.selectedTrack = 0;
        restore (stateWith ({ { keys[c.field], c.stored } }));

        const double values[] = { processor.dawBpm.load(), processor.detectedBpm.load(), (double) processor.selectedTrack.load() };
        // selectedTrack was reset to 0 and the two tempos to 99, so a refused value leaves these.
        const double current = c.field == selectedTrack ? 0.0 : 99.0;
        // The bpm fields hold floats, so a taken value is compared after rounding to float. For
        // example, 300 becomes 300.0f and then 300.0.
        EXPECT_EQ (values[c.field], c.taken ? (double) (float) (double) c.stored : current) << keys[c.field] << " " << c.stored.toString();
    }
}

TEST_F (StateReader, TheSelectedTrackFallsBackToTheFirstWhenTheRestoredTracksAreFewer)
{
    // With two tracks, selected track 1 stays. With one track, it falls back to 0.
    for (int numTracks : { 2, 1 })
    {
        auto tree = stateWith ({ { "selectedTrack", 1 } });
        tree.appendChild (nodeWithChildren ("lastTracks", numTracks, [] (int, juce::ValueTree&) {}), nullptr);
        restore (tree);
        EXPECT_EQ (processor.selectedTrack.load(), numTracks == 2 ? 1 : 0);
    }
}

TEST_F (StateReader, StringsAreTakenUpTo8192CharactersAndEmptyOnesToo)
{
    struct Case
    {
        juce::var stored;
        bool taken;
    };

    // The bound is 8192 characters even when they are four-byte ones. 8193 characters are refused,
    // and a number is refused as well.
    const Case cases[] = { { textOf (8192, 4), true }, { textOf (8193), false }, { "", true }, { 7, false } };

    for (const auto& c : cases)
    {
        set (&VornGeneratorProcessor::lastLyrics, "current");
        processor.lastStems.fx = "current";
        processor.lastLocalAnalysis.scale = "current";

        auto tree = stateWith ({ { "lastLyrics", c.stored } });
        juce::ValueTree stems ("lastStems"), analysis ("lastLocalAnalysis");
        stems.setProperty ("fx", c.stored, nullptr);
        analysis.setProperty ("scale", c.stored, nullptr);
        tree.appendChild (stems, nullptr);
        tree.appendChild (analysis, nullptr);
        restore (tree);

        const auto expected = c.taken ? c.stored.toString() : juce::String ("current");
        const auto label = juce::String (c.stored.toString().length()) + " characters";
        const std::lock_guard<std::mutex> lock (processor.stateMutex);
        EXPECT_TRUE (processor.lastLyrics == expected) << label;
        EXPECT_TRUE (processor.lastStems.fx == expected) << label;
        EXPECT_TRUE (processor.lastLocalAnalysis.scale == expected) << label;
        // bass is absent from the tree, so it keeps the empty value it had.
        EXPECT_EQ (processor.lastStems.bass, ""); // a missing key keeps its value
    }
}

TEST_F (StateReader, ListsTakeOnlyTextItemsAmongTheirFirst64Children)
{
    processor.loopSuggestions = juce::StringArray ("current");
    processor.sampleSuggestions = juce::StringArray ("current");

    auto tree = stateWith();
    // 64 children without a usable "v", then one with: the list keeps its current items.
    tree.appendChild (nodeWithChildren ("loopSuggestions", 65, [] (int i, juce::ValueTree& child)
                                        {
                                            // Even children carry a number as "v" and odd ones
                                            // carry none. Child 64 has a text but is the 65th
                                            // child, beyond the first 64, so the list gets no item
                                            // and keeps "current".
                                            if (i == 64)
                                                child.setProperty ("v", "too late", nullptr);
                                            else if (i % 2 == 0)
                                                child.setProperty ("v", i, nullptr); }),
                      nullptr);
    // Mixed children: only texts within the bound are taken, empty ones included.
    tree.appendChild (nodeWithChildren ("sampleSuggestions", 5, [] (int i, juce::ValueTree& child)
                                        {
                                            // "one", "" and the 8192-character text are taken. The
                                            // 8193-character text and the number 4.0 are skipped.
                                            const juce::var values[] = { "one", textOf (8193), "", 4.0, textOf (8192) };
                                            child.setProperty ("v", values[i], nullptr); }),
                      nullptr);
    restore (tree);

    EXPECT_EQ (processor.loopSuggestions, juce::StringArray ("current"));
    ASSERT_EQ (processor.sampleSuggestions.size(), 3);
    EXPECT_EQ (processor.sampleSuggestions[0], "one");
    EXPECT_EQ (processor.sampleSuggestions[1], "");
    EXPECT_TRUE (processor.sampleSuggestions[2] == textOf (8192));
}

TEST_F (StateReader, TracksAreBuiltFromTheFirstEightChildren)
{
    auto tree = stateWith();
    tree.appendChild (nodeWithChildren ("lastTracks", 9, [] (int i, juce::ValueTree& child)
                                        {
                                            // Nine children give eight tracks. 100000 and 0.5 are
                                            // taken as durations, while 100001, "5", -1 and a
                                            // missing duration all become 0. A title of 12 is not
                                            // text, so it is left empty.
                                            const juce::var durations[] = { 100000, 100001, "5", -1, 0.5, {}, {}, {}, {} };
                                            if (i < 5)
                                                child.setProperty ("duration", durations[i], nullptr);
                                            if (i == 0)
                                                child.setProperty ("title", "first", nullptr);
                                            if (i == 1)
                                                child.setProperty ("title", 12, nullptr); }),
                      nullptr);
    restore (tree);

    const std::lock_guard<std::mutex> lock (processor.stateMutex);
    ASSERT_EQ (processor.lastTracks.size(), 8);
    EXPECT_EQ (processor.lastTracks[0].title, "first");
    EXPECT_EQ (processor.lastTracks[1].title, "");
    const float expectedDurations[] = { 100000.0f, 0.0f, 0.0f, 0.0f, 0.5f, 0.0f };

    for (int i = 0; i < 6; ++i)
        EXPECT_EQ (processor.lastTracks[i].duration, expectedDurations[i]) << i;
}

TEST_F (StateReader, PersonasNeedAnIdOrANameWithinTheBound)
{
    processor.savedPersonas.add ({ "current", "current" });

    auto tree = stateWith();
    juce::ValueTree personas ("savedPersonas");
    // This persona has an over-bound id and an empty name, so it is dropped. With no persona left,
    // the list keeps its current one.
    personas.appendChild (juce::ValueTree ("p", { { "id", textOf (8193) }, { "name", "" } }), nullptr);
    tree.appendChild (personas, nullptr);
    restore (tree);
    ASSERT_EQ (processor.savedPersonas.size(), 1);
    EXPECT_EQ (processor.savedPersonas[0].id, "current");

    // The name-only persona is valid, so the list is replaced by it alone.
    personas.appendChild (juce::ValueTree ("p", { { "name", "named" } }), nullptr);
    restore (tree);
    ASSERT_EQ (processor.savedPersonas.size(), 1);
    EXPECT_EQ (processor.savedPersonas[0].id, "");
    EXPECT_EQ (processor.savedPersonas[0].name, "named");
}

TEST_F (StateReader, TheAnalysisNumbersKeepTheirRanges)
{
    struct Case
    {
        const char* key;
        juce::var stored;
        bool taken;
    };

    // bpm takes 0 to 1000 inclusive. noteCount takes only integers from 0 to 1000000, so 5.0 is
    // refused.
    const Case cases[] = {
        { "bpm", 0, true },
        { "bpm", 1000.0, true },
        { "bpm", 1000.1, false },
        { "noteCount", (juce::int64) 1000000, true },
        { "noteCount", 1000001, false },
        { "noteCount", 5.0, false },
        { "noteCount", -1, false },
    };

    for (const auto& c : cases)
    {
        processor.lastLocalAnalysis.bpm = 7.0f;
        processor.lastLocalAnalysis.noteCount = 7;

        auto tree = stateWith();
        tree.appendChild (juce::ValueTree ("lastLocalAnalysis", { { c.key, c.stored } }), nullptr);
        restore (tree);

        // Both fields are compared as doubles; 7 marks a value that was kept.
        const auto value = juce::String (c.key) == "bpm" ? (double) processor.lastLocalAnalysis.bpm : (double) processor.lastLocalAnalysis.noteCount;
        EXPECT_EQ (value, c.taken ? (double) c.stored : 7.0) << c.key << " " << c.stored.toString();
    }
}
