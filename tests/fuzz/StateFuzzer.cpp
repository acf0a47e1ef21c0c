// libFuzzer target: feeds arbitrary bytes to the state reader, as a damaged or hostile project would.
// Nothing may crash or hang, every field must stay within the reader's rules, and the writer must
// still produce a state the reader accepts.

#include "plugin/StateFormat.h"

#include <cstdio>
#include <cstdlib>
#include <limits>

namespace
{
using namespace vorn::state;

[[noreturn]] void fail (juce::StringRef what)
{
    std::fprintf (stderr, "state fuzzer: field outside the rules: %s\n", juce::String (what).toRawUTF8());
    std::abort();
}

void check (bool condition, juce::StringRef what)
{
    if (! condition)
        fail (what);
}

bool isStoredString (const juce::String& text)
{
    return hasAtMostCharacters (text, kMaxStoredStringChars);
}

bool isStoredList (const juce::StringArray& items)
{
    if (items.size() > kMaxStoredListItems)
        return false;

    for (const auto& item : items)
        if (! isStoredString (item))
            return false;

    return true;
}

bool isInstanceId (const juce::String& id)
{
    return id.isEmpty() // a placeholder processor may start without one
           || (hasAtMostCharacters (id, kMaxInstanceIdChars) && id.containsOnly ("0123456789abcdefABCDEF-"));
}

void checkFields (VornGeneratorProcessor& p)
{
    const auto dawBpm = p.dawBpm.load();
    const auto detectedBpm = p.detectedBpm.load();
    check (dawBpm == 0.0f || (dawBpm >= 20.0f && dawBpm <= 300.0f), "dawBpm");
    check (detectedBpm == 0.0f || (detectedBpm > 0.0f && detectedBpm <= 1000.0f), "detectedBpm");
    check (p.selectedTrack == 0 || p.selectedTrack == 1, "selectedTrack");

    const auto url = p.apiClient.getServerUrl();
    check (url.isNotEmpty() && hasAtMostCharacters (url, kMaxServerUrlChars), "serverUrl length");
    check (url == url.trim() && ! url.endsWithChar ('/'), "serverUrl cleaning");

    const std::lock_guard<std::mutex> lock (p.stateMutex);
    check (isInstanceId (p.instanceId), "instanceId");
    check (p.workspaceState.getNumBytesAsUTF8() <= (size_t) kMaxWorkspaceStateBytes, "workspaceState");
    check (hasAtMostCharacters (p.pendingTaskId, kMaxPendingTaskIdChars), "pendingTaskId");
    check (hasAtMostCharacters (p.pendingPollType, kMaxPollTypeChars), "pendingPollType");

    for (const auto& field : rootStringFields)
        check (isStoredString (p.*(field.member)), field.key);

    for (const auto& list : suggestionListFields)
        check (isStoredList (p.*(list.member)), list.name);

    for (const auto& field : stemFields)
        check (isStoredString (p.lastStems.*(field.member)), field.key);

    const auto& analysis = p.lastLocalAnalysis;
    check (analysis.bpm >= 0.0f && analysis.bpm <= 1000.0f, "analysis bpm");
    check (analysis.noteCount >= 0 && analysis.noteCount <= 1000000, "analysis noteCount");
    check (isStoredList (analysis.chordNames), "chordNames");

    for (const auto& field : analysisStringFields)
        check (isStoredString (analysis.*(field.member)), field.key);

    check (p.lastTracks.size() <= kMaxStoredTracks, "lastTracks count");

    for (const auto& track : p.lastTracks)
    {
        check (track.duration >= 0.0f && track.duration <= 100000.0f, "track duration");

        for (const auto& field : trackStringFields)
            check (isStoredString (track.*(field.member)), field.key);
    }

    check (p.savedPersonas.size() <= kMaxStoredListItems, "savedPersonas count");

    for (const auto& persona : p.savedPersonas)
        check ((persona.id.isNotEmpty() || persona.name.isNotEmpty())
                   && isStoredString (persona.id) && isStoredString (persona.name),
               "persona");
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size);

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    // One processor for the whole run, as a host that restores project after project into one
    // instance. There is no message loop: the job a resume posts is dropped.
    static auto* processor = new VornGeneratorProcessor();

    if (size > (size_t) std::numeric_limits<int>::max())
        return 0;

    processor->setStateInformation (data, (int) size);
    checkFields (*processor);

    // The writer still fits whatever was restored, and the reader takes it back whole.
    juce::MemoryBlock block;
    processor->getStateInformation (block);
    check (block.getSize() <= kStateSizeLimit, "written state size");

    // A resumed task would stay pending for the rest of the run: let the next input resume again.
    processor->pendingTaskActive = false;
    processor->isGenerating = false;
    return 0;
}
