#pragma once

#include "plugin/PluginProcessor.h"

#include <array>
#include <cstddef>

/** The layout of the plug-in state that the host keeps in its project: one "VornGen" ValueTree in
    JUCE's ValueTree stream format. The writer (getStateInformation) and the reader
    (setStateInformation) share these keys, bounds and field tables so that they cannot drift apart.
*/
namespace vorn::state
{
//==============================================================================
constexpr int kStateSchemaVersion = 2; // written; also the highest version whose every key is read
constexpr int kMaxSchemaVersion = 200; // highest version accepted at all
constexpr std::size_t kStateSizeLimit = 524288; // bytes; also the most the writer ever produces
constexpr int kMaxServerUrlChars = 2048;
constexpr int kMaxInstanceIdChars = 64;
constexpr int kMaxPollTypeChars = 64;
constexpr int kMaxWorkspaceStateBytes = 262144; // UTF-8 bytes
constexpr int kMaxStoredStringChars = 8192; // every other string and list item
constexpr int kMaxStoredListItems = 64; // items per string list, and personas
constexpr int kMaxStoredTracks = 8;
constexpr int kMaxPendingTaskIdChars = 256;
constexpr juce::int64 kPendingResumeWindowMs = 300000;

//==============================================================================
/** Milliseconds since 1970-01-01 00:00 UTC as the state sees them: the writer stamps a pending task
    with this time and the reader measures the task's age against it. It is
    juce::Time::currentTimeMillis(), unless a test has fixed it.
*/
juce::int64 stateClockMillis();

/** Test seam: fixes the time stateClockMillis answers, so that a test can place a saved task exactly
    on the edge of the resume window; 0 returns to the real clock. Never called by the plug-in.
*/
void setStateClockForTests (juce::int64 fixedMillis);

//==============================================================================
/** The length of `text` in UTF-8 bytes, which is how JUCE holds it: found with strlen, unlike
    juce::String::getNumBytesAsUTF8, which walks the characters.
*/
inline size_t numUtf8Bytes (const juce::String& text)
{
    return text.getCharPointer().sizeInBytes() - 1;
}

/** True when a workspace text is short enough to be kept: the page's save and a restored project
    apply the same bound.
*/
inline bool isKeepableWorkspaceText (const juce::String& text)
{
    return numUtf8Bytes (text) <= (size_t) kMaxWorkspaceStateBytes;
}

/** True when `text` has at most `maxChars` characters (Unicode code points). Characters are counted
    only in a text with more bytes than that, and only up to the bound.
*/
inline bool hasAtMostCharacters (const juce::String& text, int maxChars)
{
    // Every character takes at least one byte, and the byte count is quick to find.
    if (numUtf8Bytes (text) <= (size_t) maxChars)
        return true;

    auto p = text.getCharPointer();

    for (int count = 0; ! p.isEmpty(); ++p, ++count)
        if (count == maxChars)
            return false;

    return true;
}

/** The first `maxChars` characters of `text`, never splitting a character; the text itself when it
    is not longer.
*/
inline juce::String firstCharacters (const juce::String& text, int maxChars)
{
    if (numUtf8Bytes (text) <= (size_t) maxChars)
        return text;

    auto end = text.getCharPointer();

    for (int count = 0; ! end.isEmpty(); ++end, ++count)
        if (count == maxChars)
            return juce::String (text.getCharPointer(), end);

    return text;
}

//==============================================================================
namespace keys
{
    inline const juce::Identifier rootType { "VornGen" };

    inline const juce::Identifier schemaVersion { "schemaVersion" };
    inline const juce::Identifier serverUrl { "serverUrl" };
    inline const juce::Identifier instanceId { "instanceId" };
    inline const juce::Identifier workspaceState { "workspaceState" };
    inline const juce::Identifier dawBpm { "dawBpm" };
    inline const juce::Identifier pendingTaskId { "pendingTaskId" };
    inline const juce::Identifier pendingPollType { "pendingPollType" };
    inline const juce::Identifier pendingSavedAt { "pendingSavedAt" };
    inline const juce::Identifier detectedBpm { "detectedBpm" };
    inline const juce::Identifier selectedTrack { "selectedTrack" };

    inline const juce::Identifier loopSuggestions { "loopSuggestions" };
    inline const juce::Identifier sampleSuggestions { "sampleSuggestions" };
    inline const juce::Identifier vocalSuggestions { "vocalSuggestions" };
    inline const juce::Identifier lastStems { "lastStems" };
    inline const juce::Identifier lastLocalAnalysis { "lastLocalAnalysis" };
    inline const juce::Identifier lastTracks { "lastTracks" };
    inline const juce::Identifier savedPersonas { "savedPersonas" };

    inline const juce::Identifier analysisBpm { "bpm" };
    inline const juce::Identifier analysisNoteCount { "noteCount" };
    inline const juce::Identifier analysisChordNames { "chordNames" };

    inline const juce::Identifier track { "t" };
    inline const juce::Identifier trackDuration { "duration" };
    inline const juce::Identifier persona { "p" };
    inline const juce::Identifier personaId { "id" };
    inline const juce::Identifier personaName { "name" };
    inline const juce::Identifier listItem { "i" };
    inline const juce::Identifier listItemValue { "v" };
} // namespace keys

//==============================================================================
/** A string field of `Owner` and the key it is saved under. */
template <typename Owner>
struct StringField
{
    juce::Identifier key;
    juce::String Owner::*member;
};

/** A string-list field of the processor and the name of the node it is saved as. */
struct StringListField
{
    juce::Identifier name;
    juce::StringArray VornGeneratorProcessor::*member;
};

using Processor = VornGeneratorProcessor;

/** The optional root strings, in writing order. They are the only root properties the writer may
    drop to keep a state within kStateSizeLimit.
*/
inline const std::array<StringField<Processor>, 15> rootStringFields { {
    { "aiDetectedKey", &Processor::aiDetectedKey },
    { "aiDetectedCamelot", &Processor::aiDetectedCamelot },
    { "detectedChords", &Processor::detectedChords },
    { "detectedGenre", &Processor::detectedGenre },
    { "detectedMood", &Processor::detectedMood },
    { "detectedInstruments", &Processor::detectedInstruments },
    { "detectedDescription", &Processor::detectedDescription },
    { "detectedTags", &Processor::detectedTags },
    { "detectedTags2", &Processor::detectedTags2 },
    { "trackAUrl", &Processor::trackAUrl },
    { "trackBUrl", &Processor::trackBUrl },
    { "lastTaskId", &Processor::lastTaskId },
    { "lastAudioId", &Processor::lastAudioId },
    { "lastLyrics", &Processor::lastLyrics },
    { "boostedStyle", &Processor::boostedStyle },
} };

/** The suggestion lists, in the order their nodes are appended. */
inline const std::array<StringListField, 3> suggestionListFields { {
    { keys::loopSuggestions, &Processor::loopSuggestions },
    { keys::sampleSuggestions, &Processor::sampleSuggestions },
    { keys::vocalSuggestions, &Processor::vocalSuggestions },
} };

inline const std::array<StringField<Processor::StemUrls>, 13> stemFields { {
    { "vocals", &Processor::StemUrls::vocals },
    { "instrumental", &Processor::StemUrls::instrumental },
    { "drums", &Processor::StemUrls::drums },
    { "bass", &Processor::StemUrls::bass },
    { "guitar", &Processor::StemUrls::guitar },
    { "keyboard", &Processor::StemUrls::keyboard },
    { "percussion", &Processor::StemUrls::percussion },
    { "strings", &Processor::StemUrls::strings },
    { "synth", &Processor::StemUrls::synth },
    { "fx", &Processor::StemUrls::fx },
    { "brass", &Processor::StemUrls::brass },
    { "woodwinds", &Processor::StemUrls::woodwinds },
    { "backingVocals", &Processor::StemUrls::backingVocals },
} };

inline const std::array<StringField<Processor::LocalAnalysis>, 9> analysisStringFields { {
    { "key", &Processor::LocalAnalysis::key },
    { "scale", &Processor::LocalAnalysis::scale },
    { "vocalsUrl", &Processor::LocalAnalysis::vocalsUrl },
    { "instrumentalUrl", &Processor::LocalAnalysis::instrumentalUrl },
    { "drumsUrl", &Processor::LocalAnalysis::drumsUrl },
    { "bassUrl", &Processor::LocalAnalysis::bassUrl },
    { "otherUrl", &Processor::LocalAnalysis::otherUrl },
    { "midiUrl", &Processor::LocalAnalysis::midiUrl },
    { "logFile", &Processor::LocalAnalysis::logFile },
} };

inline const std::array<StringField<TrackInfo>, 8> trackStringFields { {
    { "id", &TrackInfo::id },
    { "audioUrl", &TrackInfo::audioUrl },
    { "streamUrl", &TrackInfo::streamUrl },
    { "imageUrl", &TrackInfo::imageUrl },
    { "title", &TrackInfo::title },
    { "tags", &TrackInfo::tags },
    { "prompt", &TrackInfo::prompt },
    { "modelName", &TrackInfo::modelName },
} };

/** The children that go first when a state is too large, in the order they are removed. */
inline const std::array<juce::Identifier, 7> bulkyChildren { {
    keys::lastTracks,
    keys::savedPersonas,
    keys::lastLocalAnalysis,
    keys::loopSuggestions,
    keys::sampleSuggestions,
    keys::vocalSuggestions,
    keys::lastStems,
} };
} // namespace vorn::state
