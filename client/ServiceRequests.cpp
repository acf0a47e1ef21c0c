#include "client/VornApiClient.h"

#include <cmath>
#include <limits>

namespace
{
juce::String textOf (const juce::var& object, const char* member)
{
    return object.getProperty (member, {}).toString();
}

// juce::var's conversion: a fraction is truncated, a string of digits read as its number. A
// floating-point number beyond the range of int is held at the range's end: converting it would be
// undefined, and a server can send any number.
int wholeNumberOf (const juce::var& object, const char* member)
{
    const auto value = object.getProperty (member, {});

    if (value.isDouble())
        return (int) juce::jlimit ((double) std::numeric_limits<int>::min(),
                                   (double) std::numeric_limits<int>::max(),
                                   std::trunc ((double) value));

    return (int) value;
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
    track.duration = (float) static_cast<double> (entry.getProperty ("duration", {}));
    return track;
}
} // namespace

LoginResult VornApiClient::login (const juce::String& username, const juce::String& password)
{
    auto* request = new juce::DynamicObject();
    const juce::var requestVar (request);
    request->setProperty ("username", username);
    request->setProperty ("password", password);

    const auto answer = postRequest ("/api/login", juce::JSON::toString (requestVar, true));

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
    result.sessionId = sanitizeSessionId (textOf (parsed, "sessionId"));
    result.username = textOf (parsed, "username");
    result.credits = wholeNumberOf (parsed, "credits");

    const std::lock_guard<std::mutex> lock (clientMutex);
    sessionId = result.sessionId;
    return result;
}

int VornApiClient::getCredits()
{
    const auto parsed = parseObject (getRequest ("/api/credits"));

    if (! parsed.isObject()
        || hasMember (parsed, "error")
        || (hasMember (parsed, "success") && ! (bool) parsed.getProperty ("success", {}))
        || ! hasMember (parsed, "credits"))
        return -1;

    return wholeNumberOf (parsed, "credits");
}

TaskStatusResult VornApiClient::getTaskStatus (const juce::String& taskId, const juce::String& type)
{
    auto path = "/api/status?taskId=" + juce::URL::addEscapeChars (taskId, true);

    if (type.isNotEmpty())
        path << "&type=" << juce::URL::addEscapeChars (type, true);

    const auto answer = getRequest (path);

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
