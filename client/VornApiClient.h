#pragma once

#include "client/LoginResult.h"
#include "client/TaskStatusResult.h"

#include <atomic>
#include <mutex>

/** The plug-in's HTTP client for the generation service's API at the server URL.

    Every request blocks its caller for the whole exchange and never throws: it returns the server's
    answer body, or a one-line JSON error text {"success": false, "error": message} when it failed (no
    connection, time-out, cancellation, open circuit, HTTP status 400 or above). Requests run on the
    processor's worker threads only, never on the message thread or the audio thread.

    All clients of a process share one circuit breaker. Each client can cancel its own requests in
    flight (cancelAllInFlight), which its processor does when it is destroyed.
*/
class VornApiClient
{
public:
    VornApiClient();
    ~VornApiClient();

    //==============================================================================
    /** Sign-in: POST "/api/login". On success the client keeps the answer's session id, bound to
        the server that issued it.

        With `serverOrigin` given, the pair goes out only to a server of that origin: when the server
        URL has changed to another one meanwhile (a project restored while the sign-in was starting),
        nothing is sent and the sign-in fails with "Request cancelled". A sign-in whose server URL
        changes to another origin while it waits for the answer fails the same way: its session
        belongs to a server the client no longer talks to.
    */
    LoginResult login (const juce::String& username, const juce::String& password, const juce::String& serverOrigin = {});

    /** Credit balance: GET "/api/credits". -1 when the answer gives none. */
    int getCredits();

    /** Task status: GET "/api/status?taskId=...[&type=...]". */
    TaskStatusResult getTaskStatus (const juce::String& taskId, const juce::String& type);

    //==============================================================================
    /** GET of the server URL followed by `path`; the answer body or a JSON error text. */
    juce::String getRequest (const juce::String& path);

    /** POST of `body` (JSON) to the server URL followed by `path`; the answer body or a JSON error text. */
    juce::String postRequest (const juce::String& path, const juce::String& body);

    /** Cancels this client's requests for good, as its owner does when it is destroyed: every wait
        of a request in flight ends at once (the connection and the wait for the answer's head, the
        read, the wait before a second attempt), each such request answers "Request cancelled", and
        every later request answers it without connecting. Other clients of the process are not
        affected. Any thread.
    */
    void cancelAllInFlight();

    //==============================================================================
    juce::String getServerUrl() const;

    /** Replaces the server URL. A session is sent only to the origin that issued it, so a new URL of
        another origin ends the sign-in: the session is dropped. True when that happened.
    */
    bool setServerUrl (const juce::String& newServerUrl);

    juce::String getSessionId() const;
    bool hasSession() const;

    /** Removes control characters (below U+0020, and U+007F) and trims white space at both ends. */
    static juce::String sanitizeSessionId (const juce::String& id);

    /** The server URL a new client starts with: "https://" and the web UI host. */
    static juce::String defaultServerUrl();

    //==============================================================================
    static constexpr int kGetConnectTimeoutMs = 15000;
    static constexpr int kPostConnectTimeoutMs = 30000;
    static constexpr int kRetryDelayMs = 1500;
    static constexpr int kDefaultRetryAfterMs = 3000;
    static constexpr int kMaxRedirects = 5; // as many as the transport follows by itself

private:
    enum class Method
    {
        get,
        post
    };

    /** What one attempt of a request came back with. */
    struct Attempt
    {
        bool connected = false; // false: no answer (no connection, or cancelled before the head)
        int status = 0;
        juce::String body;
        bool cutOff = false;
    };

    /** One request to the server URL; with `requiredOrigin` given, only when the server URL is of that
        origin at the moment the request is made. `serverUrlUsed`, when given, receives the server URL
        the request went to (left empty when it went nowhere).
    */
    juce::String performRequest (Method method,
                                 const juce::String& path,
                                 const juce::String& body,
                                 const juce::String& requiredOrigin = {},
                                 juce::String* serverUrlUsed = nullptr);
    /** One attempt; `sessionHeader` (empty without a session) is sent only to the server URL's
        origin, also when the server redirects the request elsewhere.
    */
    Attempt makeAttempt (const juce::URL& url, Method method, const juce::String& headers, const juce::String& sessionHeader);

    juce::String serverUrl;
    juce::String sessionId;
    mutable std::mutex clientMutex;

    std::atomic<bool> cancelInFlight { false };
    juce::WaitableEvent cancelSignalled { true }; // ends a wait before a second attempt

    JUCE_DECLARE_NON_COPYABLE (VornApiClient)
};
