#include "client/VornApiClient.h"

#include "client/BoundedRead.h"
#include "client/CancellableWebStream.h"
#include "client/CircuitBreaker.h"
#include "client/ClientTiming.h"
#include "client/ErrorTexts.h"
#include "client/LiveStreamRegistry.h"
#include "client/RedirectTarget.h"
#include "client/UrlOrigin.h"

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

bool VornApiClient::setServerUrl (const juce::String& newServerUrl)
{
    const std::lock_guard<std::mutex> lock (clientMutex);

    // The session id is a bearer token of the server that issued it: it never follows a project to
    // another server.
    const bool signedOut = sessionId.isNotEmpty() && ! vorn::origin::isSameServer (serverUrl, newServerUrl);

    if (signedOut)
        sessionId.clear();

    serverUrl = newServerUrl;
    return signedOut;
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
    // The flag comes first, so that a stream registered after the pass below still finds it raised
    // before its first wait.
    cancelInFlight = true;
    cancelSignalled.signal();
    vorn::streams::cancelStreamsOf (cancelInFlight);
}

VornApiClient::Attempt VornApiClient::makeAttempt (const juce::URL& url, Method method, const juce::String& headers, const juce::String& sessionHeader)
{
    const auto& timing = vorn::clientTiming();
    Attempt attempt;

    const auto read = [&] (juce::InputStream& stream)
    {
        attempt.connected = true;
        attempt.body = vorn::readStreamBounded (stream, attempt.cutOff, timing.maxResponseBytes, timing.maxResponseMs, cancelInFlight);
    };

    if (url.isLocalFile())
    {
        // A file has no connection or head to wait for, and nothing to cancel.
        if (auto file = url.createInputStream (juce::URL::InputStreamOptions (juce::URL::ParameterHandling::inAddress)))
            read (*file);

        return attempt;
    }

    // Without a session the transport follows redirects by itself. It would send a session along to
    // wherever a redirect leads, so a request that carries one follows them here instead, one at a
    // time and as many as the transport would, with the session only for the server that issued it.
    const auto serverAddress = url.toString (false);
    auto hopUrl = url;
    bool hopIsPost = method == Method::post;

    for (int redirects = 0;; ++redirects)
    {
        const auto hopAddress = hopUrl.toString (false);
        const bool toIssuer = redirects == 0 || vorn::origin::isSameOrigin (hopAddress, serverAddress);

        vorn::streams::CancellableWebStream::Options options { headers + (toIssuer ? sessionHeader : juce::String()),
                                                               method == Method::post ? kPostConnectTimeoutMs : kGetConnectTimeoutMs,
                                                               hopIsPost ? "POST" : "" };
        options.followRedirects = sessionHeader.isEmpty();

        // The stream is open to the cancel from before it connects, so that a client being destroyed
        // does not wait for a server that accepts the connection and then stays silent.
        vorn::streams::CancellableWebStream stream (hopUrl, hopIsPost, options, cancelInFlight);
        const bool connected = stream.connect();
        attempt.status = stream.getStatusCode();

        const auto location = connected && ! options.followRedirects && vorn::redirects::isRedirectStatus (attempt.status)
                                  ? stream.get().getResponseHeaders()["Location"]
                                  : juce::String();

        if (location.isEmpty())
        {
            if (connected)
                read (stream.get());

            return attempt;
        }

        // As with the transport: a redirect too many, or to anything but http or https, is a failed
        // connection; so is a 307 or 308 to a POST, which would have to send its body again (the
        // transport cannot, and a password must not go on to wherever a server points).
        const bool resendsBody = hopIsPost && (attempt.status == 307 || attempt.status == 308);
        const auto next = redirects < kMaxRedirects && ! resendsBody ? vorn::redirects::webRedirectTarget (hopAddress, location) : std::nullopt;

        if (! next.has_value())
            return Attempt {};

        // 301, 302 and 303 turn a POST into a GET, as the transport does.
        hopUrl = juce::URL::createWithoutParsing (*next);
        hopIsPost = false;
    }
}

juce::String VornApiClient::performRequest (Method method,
                                            const juce::String& path,
                                            const juce::String& body,
                                            const juce::String& requiredOrigin,
                                            juce::String* serverUrlUsed)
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

    if (requiredOrigin.isNotEmpty() && ! vorn::origin::isSameOrigin (urlCopy, requiredOrigin))
        return vorn::errors::kRequestCancelled;

    if (serverUrlUsed != nullptr)
        *serverUrlUsed = urlCopy;

    auto url = juce::URL::createWithoutParsing (urlCopy + path);

    if (isPost)
        url = url.withPOSTData (body);

    juce::String headers;

    if (isPost)
        headers << "Content-Type: application/json\r\n";

    headers << "X-Plugin-Version: " << brindlewave::kPluginVersion << "\r\n";

    juce::String sessionHeader;

    if (sessionCopy.isNotEmpty())
        sessionHeader << "X-Session-Id: " << sanitizeSessionId (sessionCopy) << "\r\n";

    if (cancelInFlight)
        return vorn::errors::kRequestCancelled;

    int status = 0;
    juce::String answer;
    int waitMs = 0;

    for (int attempt = 1;; ++attempt)
    {
        const bool lastAttempt = attempt == 2;

        if (waitMs > 0)
        {
            vorn::clientTiming().waitBeforeRetry (waitMs, cancelSignalled);

            // Only a cancel ends the wait early; the request then ends as cancelled.
            if (cancelInFlight)
                return vorn::errors::kRequestCancelled;
        }

        auto outcome = makeAttempt (url, method, headers, sessionHeader);
        status = outcome.status;
        answer = std::move (outcome.body);

        // Whatever cut a cancelled request short says nothing about the server: nothing is counted.
        if (cancelInFlight && (! outcome.connected || outcome.cutOff))
            return vorn::errors::kRequestCancelled;

        if (! outcome.connected)
        {
            if (! lastAttempt)
            {
                waitMs = kRetryDelayMs;
                continue;
            }

            vorn::circuit::countFailure();
            return isPost ? vorn::errors::kPostNotReachable : vorn::errors::kGetNotReachable;
        }

        if (outcome.cutOff)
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
