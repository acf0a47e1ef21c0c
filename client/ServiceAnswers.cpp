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

    TrackInfo trackFrom (const juce::var& entry)
    {
        TrackInfo track;
        track.id = textOf (entry, "id");
        track.audioUrl = textOf (entry, "audioUrl");
        track.streamUrl = textOf (entry, "streamUrl");
        track.imageUrl = textOf (entry, "imageUrl");
        track.title = textOf (entry, "title");
        track.tags = textOf (entry, "tags");
        track.prompt = textOf (entry, "prompt");
        track.modelName = textOf (entry, "modelName");
        track.duration = floatOf (entry, "duration");
        return track;
    }
} // namespace

LoginResult readLoginAnswer (const juce::String& answer)
{
    LoginResult result;

    if (answer.isEmpty())
    {
        result.error = "Server not reachable";
        return result;
    }

    const auto parsed = parseObject (answer);

    if (! parsed.isObject())
    {
        result.error = "Bad response";
        return result;
    }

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

    if (answer.isEmpty())
    {
        result.error = "No response";
        return result;
    }

    const auto parsed = parseObject (answer);

    if (! parsed.isObject())
    {
        result.error = "Bad response";
        return result;
    }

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
    {
        result.vocalUrl = textOf (stems, "vocalUrl");
        result.instrumentalUrl = textOf (stems, "instrumentalUrl");
        result.drumsUrl = textOf (stems, "drumsUrl");
        result.bassUrl = textOf (stems, "bassUrl");
        result.guitarUrl = textOf (stems, "guitarUrl");
        result.keyboardUrl = textOf (stems, "keyboardUrl");
        result.percussionUrl = textOf (stems, "percussionUrl");
        result.stringsUrl = textOf (stems, "stringsUrl");
        result.synthUrl = textOf (stems, "synthUrl");
        result.fxUrl = textOf (stems, "fxUrl");
        result.brassUrl = textOf (stems, "brassUrl");
        result.woodwindsUrl = textOf (stems, "woodwindsUrl");
        result.backingVocalsUrl = textOf (stems, "backingVocalsUrl");
    }

    return result;
}
} // namespace vorn::answers
