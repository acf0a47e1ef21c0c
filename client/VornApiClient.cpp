#include "client/VornApiClient.h"

#include "client/BoundedRead.h"
#include "client/CircuitBreaker.h"
#include "client/ClientTiming.h"
#include "client/ErrorTexts.h"
#include "client/LiveStreamRegistry.h"

#include "ProductConstants.h"

namespace
{
// Generation requests are not repeated after a cut-off read or a server error: the first attempt may
// already have started (and charged) a generation.
const juce::StringArray kNoRetryEndpoints { "/api/generate",
                                            "/api/sounds",
                                            "/api/cover",
                                            "/api/extend-upload",
                                            "/api/extend",
                                            "/api/mashup",
                                            "/api/persona",
                                            "/api/replace-section",
                                            "/api/add-instrumental",
                                            "/api/add-vocals",
                                            "/api/stems" };

bool isServerError (int status) { return status >= 500 && status <= 599; }
} // namespace

VornApiClient::VornApiClient()
    : serverUrl (defaultServerUrl())
{
}

VornApiClient::~VornApiClient() = default;

juce::String VornApiClient::defaultServerUrl()
{
    return juce::String ("https://") + brindlewave::kWebUiHost;
}

juce::String VornApiClient::getServerUrl() const
{
    const std::lock_guard<std::mutex> lock (clientMutex);
    return serverUrl;
}

void VornApiClient::setServerUrl (const juce::String& newServerUrl)
{
    const std::lock_guard<std::mutex> lock (clientMutex);
    serverUrl = newServerUrl;
}

juce::String VornApiClient::getSessionId() const
{
    const std::lock_guard<std::mutex> lock (clientMutex);
    return sessionId;
}

bool VornApiClient::hasSession() const
{
    const std::lock_guard<std::mutex> lock (clientMutex);
    return sessionId.isNotEmpty();
}

juce::String VornApiClient::sanitizeSessionId (const juce::String& id)
{
    juce::String kept;
    kept.preallocateBytes (id.getNumBytesAsUTF8());

    for (auto p = id.getCharPointer(); ! p.isEmpty();)
    {
        const auto c = p.getAndAdvance();

        if (c >= 0x20 && c != 0x7f)
            kept += c;
    }

    return kept.trim();
}

juce::String VornApiClient::getRequest (const juce::String& path)
{
    return performRequest (Method::get, path, {});
}

juce::String VornApiClient::postRequest (const juce::String& path, const juce::String& body)
{
    return performRequest (Method::post, path, body);
}

void VornApiClient::cancelAllInFlight()
{
    // The flag comes first, so that a read that registers its stream after the pass below still
    // finds it set at its first check.
    cancelInFlight = true;
    vorn::streams::cancelStreamsOf (this);
}

juce::String VornApiClient::performRequest (Method method, const juce::String& path, const juce::String& body)
{
    const bool isPost = method == Method::post;

    if (vorn::circuit::isOpen())
        return vorn::errors::kCircuitOpen;

    const bool listed = isPost && kNoRetryEndpoints.contains (path);

    juce::String urlCopy, sessionCopy;
    {
        const std::lock_guard<std::mutex> lock (clientMutex);
        urlCopy = serverUrl;
        sessionCopy = sessionId;
    }

    auto url = juce::URL::createWithoutParsing (urlCopy + path);

    if (isPost)
        url = url.withPOSTData (body);

    juce::String headers;

    if (isPost)
        headers << "Content-Type: application/json\r\n";

    headers << "X-Plugin-Version: " << brindlewave::kPluginVersion << "\r\n";

    if (sessionCopy.isNotEmpty())
        headers << "X-Session-Id: " << sanitizeSessionId (sessionCopy) << "\r\n";

    if (cancelInFlight)
        return vorn::errors::kRequestCancelled;

    auto& timing = vorn::clientTiming();
    int status = 0;
    juce::String answer;
    int waitMs = 0;

    for (int attempt = 1;; ++attempt)
    {
        const bool lastAttempt = attempt == 2;

        if (waitMs > 0)
            timing.sleepMs (waitMs); // a plain sleep: a cancel does not cut it short

        status = 0;
        const auto options = juce::URL::InputStreamOptions (isPost ? juce::URL::ParameterHandling::inPostData
                                                                   : juce::URL::ParameterHandling::inAddress)
                                 .withExtraHeaders (headers)
                                 .withConnectionTimeoutMs (isPost ? kPostConnectTimeoutMs : kGetConnectTimeoutMs)
                                 .withHttpRequestCmd (isPost ? "POST" : "")
                                 .withStatusCode (&status);

        auto stream = url.createInputStream (options);

        if (stream == nullptr)
        {
            if (! lastAttempt)
            {
                waitMs = kRetryDelayMs;
                continue;
            }

            vorn::circuit::countFailure();
            return isPost ? vorn::errors::kPostNotReachable : vorn::errors::kGetNotReachable;
        }

        bool cutOff = false;
        {
            const vorn::streams::LiveStreamGuard guard (dynamic_cast<juce::WebInputStream*> (stream.get()), this);
            answer = vorn::readStreamBounded (*stream, cutOff, timing.maxResponseBytes, timing.maxResponseMs, cancelInFlight);
        }
        stream.reset();

        if (cutOff && cancelInFlight)
            return vorn::errors::kRequestCancelled;

        if (cutOff)
        {
            if (! lastAttempt && ! listed)
            {
                waitMs = kRetryDelayMs;
                continue;
            }

            vorn::circuit::countFailure();
            return vorn::errors::kTimedOut;
        }

        if (! lastAttempt && ! listed && isServerError (status))
        {
            waitMs = kRetryDelayMs;
            continue;
        }

        if (! lastAttempt && status == 429)
        {
            const auto asked = vorn::errors::parseRetryAfterMs (answer);
            waitMs = asked > 0 ? asked : kDefaultRetryAfterMs;
            continue;
        }

        break;
    }

    if (status == 401)
    {
        const std::lock_guard<std::mutex> lock (clientMutex);

        if (sessionId == sessionCopy)
            sessionId.clear();
    }

    if (isServerError (status))
        vorn::circuit::countFailure();
    else if (status > 0)
        vorn::circuit::reset();

    return status >= 400 ? vorn::errors::buildErrorJson (status, answer) : answer;
}
