#include "plugin/PluginProcessor.h"

#include "plugin/InstanceIdRegistry.h"
#include "plugin/StateFormat.h"
#include "plugin/StateStreamCheck.h"

#include <cmath>
#include <optional>

namespace
{
using namespace vorn::state;

//==============================================================================
// What a saved value must be to be taken. A number is an int, an int64 or a double; strings,
// booleans and anything else never count as numbers.

std::optional<double> readNumber (const juce::var& value)
{
    if (value.isInt() || value.isInt64() || value.isDouble())
        return (double) value;

    return std::nullopt;
}

std::optional<double> readNumberInRange (const juce::var& value, double lowest, double highest)
{
    if (const auto number = readNumber (value); number && *number >= lowest && *number <= highest)
        return number;

    return std::nullopt;
}

/** An int or int64 (a double is not taken) from `lowest` to `highest`. */
std::optional<juce::int64> readWholeNumberInRange (const juce::var& value, juce::int64 lowest, juce::int64 highest)
{
    if (! value.isInt() && ! value.isInt64())
        return std::nullopt;

    const auto number = (juce::int64) value;

    if (number < lowest || number > highest)
        return std::nullopt;

    return number;
}

/** A number as a 64-bit integer, a double truncated; empty for a double no int64 can hold. */
std::optional<juce::int64> readNumberAsInt64 (const juce::var& value)
{
    if (value.isInt() || value.isInt64())
        return (juce::int64) value;

    if (! value.isDouble())
        return std::nullopt;

    const auto number = std::trunc ((double) value);

    if (! std::isfinite (number) || number < -9.2e18 || number > 9.2e18)
        return std::nullopt;

    return (juce::int64) number;
}

/** The value's text when it is a string of at most `maxChars` characters. */
std::optional<juce::String> readStringOfAtMost (const juce::var& value, int maxChars)
{
    if (! value.isString())
        return std::nullopt;

    auto text = value.toString();

    if (! hasAtMostCharacters (text, maxChars))
        return std::nullopt;

    return text;
}

/** The stored string when it is a string of at most the stored-string bound, else `current`. */
juce::String readBoundedString (const juce::ValueTree& node, const juce::Identifier& key, const juce::String& current)
{
    if (auto text = readStringOfAtMost (node.getProperty (key), kMaxStoredStringChars))
        return std::move (*text);

    return current;
}

template <typename Owner, std::size_t numFields>
void readStringFields (const juce::ValueTree& node, Owner& owner, const std::array<StringField<Owner>, numFields>& fields)
{
    for (const auto& field : fields)
        owner.*(field.member) = readBoundedString (node, field.key, owner.*(field.member));
}

/** The items of the first child of `parent` named `name`: of its first 64 children, whatever their
    type, each one whose "v" is a string within the stored-string bound.
*/
juce::StringArray readStringList (const juce::ValueTree& parent, const juce::Identifier& name)
{
    juce::StringArray items;
    const auto list = parent.getChildWithName (name);

    for (int i = 0; i < std::min (list.getNumChildren(), kMaxStoredListItems); ++i)
    {
        const auto item = list.getChild (i);

        if (auto text = readStringOfAtMost (item.getProperty (keys::listItemValue), kMaxStoredStringChars))
            items.add (std::move (*text));
    }

    return items;
}

//==============================================================================
/** "schemaVersion": an int or int64, or a non-empty string of decimal digits; missing is 0. Empty
    when the block must be refused.
*/
std::optional<int> readSchemaVersion (const juce::ValueTree& state)
{
    if (! state.hasProperty (keys::schemaVersion))
        return 0;

    const auto& value = state.getProperty (keys::schemaVersion);

    if (value.isInt() || value.isInt64())
    {
        if (const auto version = readWholeNumberInRange (value, 0, kMaxSchemaVersion))
            return (int) *version;

        return std::nullopt;
    }

    if (! value.isString())
        return std::nullopt;

    const auto text = value.toString();

    if (text.isEmpty())
        return std::nullopt;

    int version = 0;

    for (auto p = text.getCharPointer(); ! p.isEmpty(); ++p)
    {
        const auto c = *p;

        if (c < '0' || c > '9')
            return std::nullopt;

        version = std::min (version * 10 + (int) (c - '0'), kMaxSchemaVersion + 1);
    }

    if (version > kMaxSchemaVersion)
        return std::nullopt;

    return version;
}

/** The stored server URL with white space and trailing slashes removed; the default in place of a
    missing, non-text or empty one. Empty when a stored text is too long to be taken at all.
*/
std::optional<juce::String> readServerUrl (const juce::ValueTree& state)
{
    const auto& value = state.getProperty (keys::serverUrl);
    auto url = value.isString() ? value.toString() : VornApiClient::defaultServerUrl();

    if (! hasAtMostCharacters (url, kMaxServerUrlChars))
        return std::nullopt;

    url = url.trim();

    while (url.endsWithChar ('/'))
        url = url.dropLastCharacters (1).trim();

    return url.isEmpty() ? VornApiClient::defaultServerUrl() : url;
}

bool isInstanceIdText (const juce::var& value)
{
    const auto text = readStringOfAtMost (value, kMaxInstanceIdChars);
    return text.has_value() && text->isNotEmpty() && text->containsOnly ("0123456789abcdefABCDEF-");
}

//==============================================================================
/** Serialises id swaps, so that restores racing each other on one processor cannot leave an id
    live that no processor holds. It is taken first, before stateMutex and the registry's lock, and
    never while any other lock is held.
*/
std::mutex instanceIdSwapMutex;

/** Swaps the processor's live id for the stored one through the process-wide registry, which
    answers a fresh id when the stored one is live in another instance. No lock of the processor is
    held while the registry is called.
*/
void restoreInstanceId (VornGeneratorProcessor& p, const juce::String& storedId)
{
    const std::lock_guard<std::mutex> swapLock (instanceIdSwapMutex);

    juce::String currentId;
    {
        const std::lock_guard<std::mutex> lock (p.stateMutex);
        currentId = p.instanceId;
    }

    vorn::instance_ids::unregisterLiveInstanceId (currentId);
    const auto newId = vorn::instance_ids::registerLiveInstanceId (storedId);

    const std::lock_guard<std::mutex> lock (p.stateMutex);
    p.instanceId = newId;
}

TrackInfo readTrack (const juce::ValueTree& node)
{
    // A track is built afresh: a refused string reads as the empty string it starts with.
    TrackInfo track;
    readStringFields (node, track, trackStringFields);

    if (const auto duration = readNumberInRange (node.getProperty (keys::trackDuration), 0.0, 100000.0))
        track.duration = (float) *duration;

    return track;
}

void readLocalAnalysis (const juce::ValueTree& node, VornGeneratorProcessor::LocalAnalysis& analysis)
{
    if (const auto bpm = readNumberInRange (node.getProperty (keys::analysisBpm), 0.0, 1000.0))
        analysis.bpm = (float) *bpm;

    if (const auto count = readWholeNumberInRange (node.getProperty (keys::analysisNoteCount), 0, 1000000))
        analysis.noteCount = (int) *count;

    readStringFields (node, analysis, analysisStringFields);

    if (auto chords = readStringList (node, keys::analysisChordNames); ! chords.isEmpty())
        analysis.chordNames = std::move (chords);
}

/** Everything beyond the keys every version shares: tempo analysis, the selected track, the results
    and the carried-over fields. The string fields change in one stateMutex section, so that other
    threads see either the old set or the new one.
*/
void restoreResults (VornGeneratorProcessor& p, const juce::ValueTree& state)
{
    if (const auto bpm = readNumber (state.getProperty (keys::detectedBpm)); bpm && *bpm > 0.0 && *bpm <= 1000.0)
        p.detectedBpm = (float) *bpm;

    if (const auto track = readWholeNumberInRange (state.getProperty (keys::selectedTrack), 0, 1))
        p.selectedTrack = (int) *track;

    std::array<juce::StringArray, suggestionListFields.size()> suggestionLists;

    for (size_t i = 0; i < suggestionListFields.size(); ++i)
        suggestionLists[i] = readStringList (state, suggestionListFields[i].name);

    const std::lock_guard<std::mutex> lock (p.stateMutex);

    readStringFields (state, p, rootStringFields);

    for (size_t i = 0; i < suggestionListFields.size(); ++i)
        if (! suggestionLists[i].isEmpty())
            p.*(suggestionListFields[i].member) = std::move (suggestionLists[i]);

    if (const auto stems = state.getChildWithName (keys::lastStems); stems.isValid())
        readStringFields (stems, p.lastStems, stemFields);

    if (const auto analysis = state.getChildWithName (keys::lastLocalAnalysis); analysis.isValid())
        readLocalAnalysis (analysis, p.lastLocalAnalysis);

    if (const auto tracks = state.getChildWithName (keys::lastTracks); tracks.getNumChildren() > 0)
    {
        juce::Array<TrackInfo> restored;

        for (int i = 0; i < std::min (tracks.getNumChildren(), kMaxStoredTracks); ++i)
            restored.add (readTrack (tracks.getChild (i)));

        p.lastTracks = std::move (restored);

        if (p.selectedTrack >= p.lastTracks.size())
            p.selectedTrack = 0;
    }

    if (const auto personas = state.getChildWithName (keys::savedPersonas); personas.isValid())
    {
        juce::Array<VornGeneratorProcessor::PersonaInfo> restored;

        for (int i = 0; i < std::min (personas.getNumChildren(), kMaxStoredListItems); ++i)
        {
            const auto child = personas.getChild (i);
            VornGeneratorProcessor::PersonaInfo persona { readBoundedString (child, keys::personaId, {}),
                                                          readBoundedString (child, keys::personaName, {}) };

            if (persona.id.isNotEmpty() || persona.name.isNotEmpty())
                restored.add (std::move (persona));
        }

        if (! restored.isEmpty())
            p.savedPersonas = std::move (restored);
    }
}

/** The message-thread job that starts the poll of a resumed task, unless the processor is gone or
    shutting down by the time it runs.
*/
std::function<void()> startPollTimer (VornGeneratorProcessor& p)
{
    return [processor = juce::WeakReference<VornGeneratorProcessor> (&p)]
    {
        if (auto* target = processor.get(); target != nullptr && ! target->shuttingDown)
            target->startTimer (target->pollLimits.pollIntervalMs);
    };
}

bool isWithinResumeWindow (const juce::var& savedAt)
{
    const auto savedAtMs = readNumberAsInt64 (savedAt);

    if (! savedAtMs)
        return false;

    // Compared without subtracting, so that no stored value can overflow the difference.
    const auto now = stateClockMillis();
    return *savedAtMs <= now && *savedAtMs >= now - kPendingResumeWindowMs;
}

/** Resumes the stored pending task when it was saved a moment ago and the processor is idle. The
    test and the take-over happen in one stateMutex section, so that restores racing each other
    resume a task once.
*/
void resumePendingTask (VornGeneratorProcessor& p, const juce::ValueTree& state)
{
    const auto taskId = readStringOfAtMost (state.getProperty (keys::pendingTaskId), kMaxPendingTaskIdChars).value_or (juce::String());

    if (taskId.isEmpty() || ! isWithinResumeWindow (state.getProperty (keys::pendingSavedAt)))
        return;

    auto pollType = readStringOfAtMost (state.getProperty (keys::pendingPollType), kMaxPollTypeChars).value_or (juce::String());

    {
        const std::lock_guard<std::mutex> lock (p.stateMutex);

        if (p.shuttingDown || p.pendingTaskActive || p.isGenerating)
            return;

        p.pendingTaskId = taskId;
        p.pendingPollType = std::move (pollType);
        p.pendingTaskActive = true;
        p.pollAttempts = 0;
        p.isGenerating = true;
    }

    p.notifyStatus ("Resuming task: " + taskId);
    juce::MessageManager::callAsync (startPollTimer (p));
}

/** Applies an accepted state, key by key. A value of the wrong kind or out of range keeps the
    field's current value (the server URL falls back to its default instead).
*/
void applyState (VornGeneratorProcessor& p, const juce::ValueTree& state)
{
    const auto version = readSchemaVersion (state);

    if (! version)
        return;

    // A project of another server signs the plug-in out: the session, and the name it was for,
    // belong to the server it came from.
    if (const auto url = readServerUrl (state); url && p.apiClient.setServerUrl (*url))
    {
        const std::lock_guard<std::mutex> lock (p.stateMutex);
        p.signedInUsername.clear();
    }

    if (const auto& id = state.getProperty (keys::instanceId); isInstanceIdText (id))
        restoreInstanceId (p, id.toString());

    if (const auto& workspace = state.getProperty (keys::workspaceState);
        workspace.isString() && isKeepableWorkspaceText (workspace.toString()))
    {
        const std::lock_guard<std::mutex> lock (p.stateMutex);
        p.workspaceState = workspace.toString();
    }

    if (const auto bpm = readNumberInRange (state.getProperty (keys::dawBpm), 20.0, 300.0))
        p.dawBpm = (float) *bpm;

    // Later versions share the keys above and the pending task; the rest is read only from the
    // versions whose layout is known.
    if (*version <= kStateSchemaVersion)
        restoreResults (p, state);

    resumePendingTask (p, state);
}

/** Reads the bytes as a state tree; an invalid tree when they are not one that is safe to read. */
juce::ValueTree parseState (const void* data, int sizeInBytes)
{
    if (! isSafeToParse (data, (size_t) sizeInBytes))
        return {};

    juce::MemoryInputStream in (data, (size_t) sizeInBytes, false);
    return juce::ValueTree::readFromStream (in);
}
} // namespace

void VornGeneratorProcessor::setStateInformation (const void* data, int sizeInBytes)
{
    if (data == nullptr || sizeInBytes < 1 || (size_t) sizeInBytes > kStateSizeLimit)
        return;

    juce::ValueTree state;

    try
    {
        state = parseState (data, sizeInBytes);
    }
    catch (...)
    {
        return;
    }

    try
    {
        if (state.isValid() && state.hasType (keys::rootType))
            applyState (*this, state);
    }
    catch (...)
    {
        // What was applied stays applied; the saved sign-in below may still be needed.
    }

    try
    {
        bool hasSavedUsername = false;
        {
            const std::lock_guard<std::mutex> lock (stateMutex);
            hasSavedUsername = savedUsername.isNotEmpty();
        }

        if (! hasSavedUsername)
            readCredentialsFile();
    }
    catch (...)
    {
    }
}
