#include "client/VornApiClient.h"

#include "client/ErrorTexts.h"
#include "client/ServiceAnswers.h"
#include "client/UrlOrigin.h"

LoginResult VornApiClient::login (const juce::String& username, const juce::String& password, const juce::String& serverOrigin)
{
    auto* request = new juce::DynamicObject();
    const juce::var requestVar (request);
    request->setProperty ("username", username);
    request->setProperty ("password", password);

    juce::String sentTo;
    const auto result = vorn::answers::readLoginAnswer (performRequest (Method::post, "/api/login", juce::JSON::toString (requestVar, true), serverOrigin, &sentTo));

    if (result.success)
    {
        const std::lock_guard<std::mutex> lock (clientMutex);

        // The server URL moved to another origin while the answer was on its way: this session
        // belongs to a server the client no longer talks to, and is not kept.
        if (! vorn::origin::isSameServer (serverUrl, sentTo))
            return vorn::answers::readLoginAnswer (vorn::errors::kRequestCancelled);

        sessionId = result.sessionId;
    }

    return result;
}

int VornApiClient::getCredits()
{
    return vorn::answers::readCreditsAnswer (getRequest ("/api/credits"));
}

TaskStatusResult VornApiClient::getTaskStatus (const juce::String& taskId, const juce::String& type)
{
    auto path = "/api/status?taskId=" + juce::URL::addEscapeChars (taskId, true);

    if (type.isNotEmpty())
        path << "&type=" << juce::URL::addEscapeChars (type, true);

    return vorn::answers::readTaskStatusAnswer (getRequest (path));
}
