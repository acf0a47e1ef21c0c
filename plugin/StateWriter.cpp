#include "plugin/PluginProcessor.h"

#include "plugin/StateFormat.h"

#include <algorithm>
#include <vector>

namespace
{
using namespace vorn::state;

/** Counts the bytes written to it and keeps none: measuring a state costs no copy. */
class ByteCountingStream final : public juce::OutputStream
{
public:
    void flush() override {}
    bool setPosition (juce::int64) override { return false; }
    juce::int64 getPosition() override { return numBytes; }

    bool write (const void*, size_t howMany) override
    {
        numBytes += (juce::int64) howMany;
        return true;
    }

    bool writeRepeatedByte (juce::uint8, size_t howMany) override
    {
        numBytes += (juce::int64) howMany;
        return true;
    }

private:
    juce::int64 numBytes = 0;
};

juce::int64 serialisedSize (const juce::ValueTree& tree)
{
    ByteCountingStream counter;
    tree.writeToStream (counter);
    return counter.getPosition();
}

constexpr auto kSizeLimit = (juce::int64) kStateSizeLimit;

void writeBoundedString (juce::ValueTree& tree, const juce::Identifier& key, const juce::String& value)
{
    if (value.isNotEmpty())
        tree.setProperty (key, firstCharacters (value, kMaxStoredStringChars), nullptr);
}

template <typename Owner, std::size_t numFields>
void writeStringFields (juce::ValueTree& tree, const Owner& owner, const std::array<StringField<Owner>, numFields>& fields)
{
    for (const auto& field : fields)
        writeBoundedString (tree, field.key, owner.*(field.member));
}

void writeStringList (juce::ValueTree& parent, const juce::Identifier& name, const juce::StringArray& items)
{
    if (items.isEmpty())
        return;

    juce::ValueTree list (name);

    for (int i = 0; i < std::min (items.size(), kMaxStoredListItems); ++i)
    {
        juce::ValueTree item (keys::listItem);
        item.setProperty (keys::listItemValue, firstCharacters (items[i], kMaxStoredStringChars), nullptr);
        list.appendChild (item, nullptr);
    }

    parent.appendChild (list, nullptr);
}

void appendStems (juce::ValueTree& root, const VornGeneratorProcessor::StemUrls& stems)
{
    juce::ValueTree node (keys::lastStems);
    writeStringFields (node, stems, stemFields);

    if (node.getNumProperties() > 0)
        root.appendChild (node, nullptr);
}

void appendLocalAnalysis (juce::ValueTree& root, const VornGeneratorProcessor::LocalAnalysis& analysis)
{
    juce::ValueTree node (keys::lastLocalAnalysis);

    if (analysis.bpm > 0.0f)
        node.setProperty (keys::analysisBpm, (double) analysis.bpm, nullptr);

    node.setProperty (keys::analysisNoteCount, analysis.noteCount, nullptr);
    writeStringFields (node, analysis, analysisStringFields);
    writeStringList (node, keys::analysisChordNames, analysis.chordNames);

    // "noteCount" is always there: the node is worth saving when anything else is, or the count is.
    if (node.getNumProperties() > 1 || node.getNumChildren() > 0 || analysis.noteCount > 0)
        root.appendChild (node, nullptr);
}

void appendTracks (juce::ValueTree& root, const juce::Array<TrackInfo>& tracks)
{
    if (tracks.isEmpty())
        return;

    juce::ValueTree node (keys::lastTracks);

    for (int i = 0; i < std::min (tracks.size(), kMaxStoredTracks); ++i)
    {
        const auto& track = tracks.getReference (i);
        juce::ValueTree child (keys::track);
        writeStringFields (child, track, trackStringFields);

        if (track.duration > 0.0f)
            child.setProperty (keys::trackDuration, (double) track.duration, nullptr);

        // Every track keeps its place, an empty one too, so that the saved count is the real one.
        node.appendChild (child, nullptr);
    }

    root.appendChild (node, nullptr);
}

void appendPersonas (juce::ValueTree& root, const juce::Array<VornGeneratorProcessor::PersonaInfo>& personas)
{
    juce::ValueTree node (keys::savedPersonas);

    for (int i = 0; i < std::min (personas.size(), kMaxStoredListItems); ++i)
    {
        const auto& persona = personas.getReference (i);
        juce::ValueTree child (keys::persona);
        writeBoundedString (child, keys::personaId, persona.id);
        writeBoundedString (child, keys::personaName, persona.name);

        if (child.getNumProperties() > 0)
            node.appendChild (child, nullptr);
    }

    if (node.getNumChildren() > 0)
        root.appendChild (node, nullptr);
}

/** The whole state as a tree. The caller holds the processor's stateMutex. */
juce::ValueTree createStateTree (const VornGeneratorProcessor& p)
{
    juce::ValueTree root (keys::rootType);

    root.setProperty (keys::schemaVersion, kStateSchemaVersion, nullptr);
    root.setProperty (keys::serverUrl, p.apiClient.getServerUrl(), nullptr);
    root.setProperty (keys::instanceId, p.instanceId, nullptr);
    root.setProperty (keys::workspaceState, p.workspaceState, nullptr);

    if (const auto bpm = p.dawBpm.load(); bpm > 0.0f)
        root.setProperty (keys::dawBpm, (double) bpm, nullptr);

    if (p.pendingTaskActive.load() && p.pendingTaskId.isNotEmpty())
    {
        root.setProperty (keys::pendingTaskId, p.pendingTaskId, nullptr);
        root.setProperty (keys::pendingPollType, p.pendingPollType, nullptr);
        root.setProperty (keys::pendingSavedAt, stateClockMillis(), nullptr);
    }

    if (const auto bpm = p.detectedBpm.load(); bpm > 0.0f)
        root.setProperty (keys::detectedBpm, (double) bpm, nullptr);

    root.setProperty (keys::selectedTrack, p.selectedTrack.load(), nullptr);
    writeStringFields (root, p, rootStringFields);

    for (const auto& list : suggestionListFields)
        writeStringList (root, list.name, p.*(list.member));

    appendStems (root, p.lastStems);
    appendLocalAnalysis (root, p.lastLocalAnalysis);
    appendTracks (root, p.lastTracks);
    appendPersonas (root, p.savedPersonas);
    return root;
}

/** Drops optional root strings, longest first (in UTF-8 bytes; equal lengths in writing order),
    until the tree measures at most the size limit. The properties that are always kept are bounded
    where they are stored, so that they fit on their own.
*/
void dropLongestRootStrings (juce::ValueTree& root, juce::int64 size)
{
    struct Candidate
    {
        juce::Identifier key;
        size_t numBytes;
    };

    std::vector<Candidate> candidates;

    for (const auto& field : rootStringFields)
        if (const auto* value = root.getPropertyPointer (field.key))
            candidates.push_back ({ field.key, numUtf8Bytes (value->toString()) });

    std::stable_sort (candidates.begin(), candidates.end(), [] (const Candidate& a, const Candidate& b)
                      { return a.numBytes > b.numBytes; });

    for (const auto& candidate : candidates)
    {
        if (size <= kSizeLimit)
            return;

        root.removeProperty (candidate.key, nullptr);
        size = serialisedSize (root);
    }
}

/** Keeps the serialised tree within the size the reader accepts. */
void fitWithinSizeLimit (juce::ValueTree& root)
{
    auto size = serialisedSize (root);

    if (size <= kSizeLimit)
        return;

    // Past the limit, every bulky child goes at once: the results and carried-over lists are
    // worth less than the workspace text and the task, which the reader must be able to restore.
    for (const auto& type : bulkyChildren)
    {
        const auto child = root.getChildWithName (type);

        if (child.isValid())
            root.removeChild (child, nullptr);
    }

    size = serialisedSize (root);
    dropLongestRootStrings (root, size);
}
} // namespace

void VornGeneratorProcessor::getStateInformation (juce::MemoryBlock& destData)
{
    const std::lock_guard<std::mutex> lock (stateMutex);

    auto root = createStateTree (*this);
    fitWithinSizeLimit (root);

    juce::MemoryOutputStream out (destData, true);
    root.writeToStream (out);
}
