#include "client/ServiceAnswers.h"

#include "client/VornApiClient.h"

#include <cmath>
#include <limits>

namespace vorn::answers
{
namespace
{
    juce::String textOf (const juce::var& object, const char* member)
    {
        return object.getProperty (member, {}).toString();
    }

    /** `value` held within [lowest, highest]; a value that is not a number gives 0. */
    double heldWithin (double value, double lowest, double highest)
    {
        return std::isnan (value) ? 0.0 : juce::jlimit (lowest, highest, value);
    }

    int heldWithinInt (double value)
    {
        return (int) heldWithin (std::trunc (value), (double) std::numeric_limits<int>::min(), (double) std::numeric_limits<int>::max());
    }

    /** A member's whole number as juce::var converts it (a fraction truncated, a string read up to its
        first character that is not a digit), except that a number beyond the range of int, whether a
        double, a 64-bit integer or a long string of digits, is held at the range's end: the plain
        conversion would wrap it or be undefined, and a server can send any number.
    */
    int wholeNumberOf (const juce::var& object, const char* member)
    {
        const auto value = object.getProperty (member, {});

        if (value.isDouble() || value.isInt64())
            return heldWithinInt ((double) value);

        if (value.isString())
        {
            const auto text = value.toString().trimStart();
            const auto negative = text.startsWithChar ('-');
            const auto magnitude = text.substring (negative ? 1 : 0).initialSectionContainingOnly ("0123456789").getDoubleValue();
            return heldWithinInt (negative ? -magnitude : magnitude);
        }

        return (int) value;
    }

    /** A member's floating-point value narrowed to float. A value beyond float's range is held at its
        end, since narrowing it would be undefined; one that is not a number gives 0.
    */
    float floatOf (const juce::var& object, const char* member)
    {
        const auto largest = (double) std::numeric_limits<float>::max();
        return (float) heldWithin ((double) object.getProperty (member, {}), -largest, largest);
    }

    bool hasMember (const juce::var& object, const char* member)
    {
        auto* dynamicObject = object.getDynamicObject();
        return dynamicObject != nullptr && dynamicObject->hasProperty (member);
    }

    // juce::var::isObject() is also true for arrays; a JSON object is what parses into a DynamicObject.
    bool isJsonObject (const juce::var& value)
    {
        return value.getDynamicObject() != nullptr;
    }

    juce::var parseObject (const juce::String& text)
    {
        juce::var parsed;

        if (juce::JSON::parse (text, parsed).wasOk() && isJsonObject (parsed))
            return parsed;

        return {};
    }

    /** The answer as a JSON object; else a void var, with `error` set to `emptyAnswerText` for an
        empty answer and to "Bad response" for one that is not a JSON object.
    */
    juce::var objectOf (const juce::String& answer, const char* emptyAnswerText, juce::String& error)
    {
        const auto parsed = parseObject (answer);

        if (! parsed.isObject())
            error = answer.isEmpty() ? emptyAnswerText : "Bad response";

        return parsed;
    }

    /** A text member of an answer object and the field of a record that takes it. */
    template <typename Record>
    struct TextField
    {
        juce::String Record::*field;
        const char* member;
    };

    template <typename Record, size_t count>
    void readTexts (Record& record, const juce::var& object, const TextField<Record> (&fields)[count])
    {
        for (const auto& f : fields)
            record.*(f.field) = textOf (object, f.member);
    }

    const TextField<TrackInfo> trackTexts[] { { &TrackInfo::id, "id" },
                                              { &TrackInfo::audioUrl, "audioUrl" },
                                              { &TrackInfo::streamUrl, "streamUrl" },
                                              { &TrackInfo::imageUrl, "imageUrl" },
                                              { &TrackInfo::title, "title" },
                                              { &TrackInfo::tags, "tags" },
                                              { &TrackInfo::prompt, "prompt" },
                                              { &TrackInfo::modelName, "modelName" } };

    const TextField<TaskStatusResult> stemTexts[] { { &TaskStatusResult::vocalUrl, "vocalUrl" },
                                                    { &TaskStatusResult::instrumentalUrl, "instrumentalUrl" },
                                                    { &TaskStatusResult::drumsUrl, "drumsUrl" },
                                                    { &TaskStatusResult::bassUrl, "bassUrl" },
                                                    { &TaskStatusResult::guitarUrl, "guitarUrl" },
                                                    { &TaskStatusResult::keyboardUrl, "keyboardUrl" },
                                                    { &TaskStatusResult::percussionUrl, "percussionUrl" },
                                                    { &TaskStatusResult::stringsUrl, "stringsUrl" },
                                                    { &TaskStatusResult::synthUrl, "synthUrl" },
                                                    { &TaskStatusResult::fxUrl, "fxUrl" },
                                                    { &TaskStatusResult::brassUrl, "brassUrl" },
                                                    { &TaskStatusResult::woodwindsUrl, "woodwindsUrl" },
                                                    { &TaskStatusResult::backingVocalsUrl, "backingVocalsUrl" } };

    TrackInfo trackFrom (const juce::var& entry)
    {
        TrackInfo track;
        readTexts (track, entry, trackTexts);
        track.duration = floatOf (entry, "duration");
        return track;
    }
} // namespace

LoginResult readLoginAnswer (const juce::String& answer)
{
    LoginResult result;
    const auto parsed = objectOf (answer, "Server not reachable", result.error);

    if (parsed.isVoid())
        return result;

    if (! (bool) parsed.getProperty ("success", {}))
    {
        result.error = textOf (parsed, "error");
        return result;
    }

    result.success = true;
    result.sessionId = VornApiClient::sanitizeSessionId (textOf (parsed, "sessionId"));
    result.username = textOf (parsed, "username");
    result.credits = wholeNumberOf (parsed, "credits");
    return result;
}

int readCreditsAnswer (const juce::String& answer)
{
    const auto parsed = parseObject (answer);

    if (! parsed.isObject()
        || hasMember (parsed, "error")
        || (hasMember (parsed, "success") && ! (bool) parsed.getProperty ("success", {}))
        || ! hasMember (parsed, "credits"))
        return -1;

    return wholeNumberOf (parsed, "credits");
}

TaskStatusResult readTaskStatusAnswer (const juce::String& answer)
{
    TaskStatusResult result;
    const auto parsed = objectOf (answer, "No response", result.error);

    if (parsed.isVoid())
        return result;

    result.status = textOf (parsed, "status");
    result.audioUrl = textOf (parsed, "audioUrl");
    result.error = textOf (parsed, "error");
    result.isComplete = (bool) parsed.getProperty ("isComplete", {});
    result.hasFailed = (bool) parsed.getProperty ("hasFailed", {});

    if (const auto* tracks = parsed.getProperty ("tracks", {}).getArray())
        for (const auto& entry : *tracks)
            if (isJsonObject (entry))
                result.tracks.add (trackFrom (entry));

    const auto stems = parsed.getProperty ("stems", {});

    if (isJsonObject (stems))
        readTexts (result, stems, stemTexts);

    return result;
}
} // namespace vorn::answers
