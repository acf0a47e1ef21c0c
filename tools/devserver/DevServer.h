#pragma once

#include <juce_core/juce_core.h>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace httplib
{
class Server;
}

/** A local stand-in for the web UI host and the generation service, for development and tests.

    It serves, on a loopback port:
    - "/": the test web UI page, which calls the plug-in's native functions and reports each answer;
    - "/juce/...": JUCE's own page-side bridge script, straight from the JUCE tree of the build;
    - "/health": 200 while healthy, 503 while not (switchable);
    - "/hold": an empty answer after a set delay; the page loads it as an image, so a delay keeps
      the page's load open;
    - "/api/login", "/api/credits", "/api/status": the service API, with answers a test can script;
    - "/next" and "/report": the page fetches its next command from the first and posts every
      answer to the second, so that a test (or a developer with curl) can drive the page;
    - "/control/health?up=0|1", "/control/command", "/reports": the same controls over HTTP.
    Every method is thread-safe.
*/
class DevServer
{
public:
    struct Options
    {
        /** The test page. */
        juce::File pageFile;

        /** The folder of JUCE's page-side scripts (modules/juce_gui_extra/native/javascript). */
        juce::File juceScriptFolder;

        /** The page calls a few read-only functions by itself when it loads (for a person watching). */
        bool pageCallsOnLoad = true;

        /** Options with the page and the JUCE scripts of this build. */
        static Options ofThisBuild();
    };

    /** One request the service API received. */
    struct ApiRequest
    {
        juce::String method, path, body, sessionIdHeader, pluginVersionHeader;
    };

    explicit DevServer (Options options = Options::ofThisBuild());
    ~DevServer();

    /** Listens on 127.0.0.1 at `port` (0: any free port). False when it could not bind. */
    bool start (int port = 0);
    void stop();

    int getPort() const { return port; }

    /** "http://127.0.0.1:" and the port. */
    juce::String getBaseUrl() const;

    //==============================================================================
    void setHealthy (bool shouldBeHealthy);

    /** "/health" requests answered so far, and how many of them were answered unhealthy. */
    int getHealthRequestCount() const;
    int getUnhealthyAnswerCount() const;

    /** Holds every answer to `path` ("/health", "/" for the page) until released, so that a probe
        or a page load waits as long as a test wants; getHeldRequestCount counts the requests held.
    */
    void holdAnswersTo (const juce::String& path, bool shouldHold);
    int getHeldRequestCount (const juce::String& path) const;

    /** When the `nth` "/health" request (1: the first) at or after `sinceMs`
        (juce::Time::currentTimeMillis) was answered; 0 when it has not been yet.
    */
    juce::int64 getHealthAnswerSince (juce::int64 sinceMs, int nth = 1) const;

    /** When the `nth` "/health" request (1: the first) received at or after `sinceMs` was answered;
        0 when it has not been yet. Unlike getHealthAnswerSince, a request held from before
        `sinceMs` does not count, even when it is answered later (a probe may have given up on it).
    */
    juce::int64 getAnswerToHealthRequestSince (juce::int64 sinceMs, int nth = 1) const;

    /** How long "/hold" waits before it answers, which keeps every page load open that long. */
    void setPageLoadHoldMs (int milliseconds);

    /** Requests of the page ("/") received so far. */
    int getPageRequestCount() const;

    /** Cuts off the next load of the page, as a proxy or CDN that drops a connection does: the
        answer to the next request of the page starts, then its connection is reset (a TCP RST).
    */
    void resetNextPageLoad();

    /** Loads of the page whose connection was reset so far. */
    int getResetPageLoadCount() const;

    /** When the request of the last load whose connection was reset came in; 0 before any. */
    juce::int64 getLastResetPageLoadMs() const;

    /** The answer of one API path ("/api/login", "/api/credits", "/api/status"); an empty body
        restores the built-in answer.
    */
    void setApiAnswer (const juce::String& path, int status, const juce::String& body);
    std::vector<ApiRequest> getApiRequests() const;

    //==============================================================================
    /** Queues a command for the page load `loadId` (empty: whichever page asks first). The command
        is a JSON object such as {type: "call", name, args, timeoutMs} or {type: "navigate", url}; an
        "id" is added when it has none. Returns the id.
    */
    juce::String sendCommand (const juce::String& loadId, const juce::var& command);

    /** Every report the pages posted, oldest first. */
    std::vector<juce::var> getReports() const;

    /** Waits until a report matches; gives it back. Empty var on time-out. */
    juce::var waitForReport (const std::function<bool (const juce::var&)>& matches, int timeoutMs) const;

    /** Waits until the reports so far, oldest first, satisfy `condition`. False on time-out. */
    bool waitForReports (const std::function<bool (const std::vector<juce::var>&)>& condition, int timeoutMs) const;

private:
    struct Command
    {
        juce::String loadId, json;
    };

    struct ApiAnswer
    {
        int status = 200;
        juce::String body;
    };

    void installRoutes();
    ApiAnswer answerApiRequest (const ApiRequest& request);
    bool takeCommandFor (const juce::String& loadId, juce::String& json, int waitMs);

    /** A "/health" request answered: when it came in, when it was answered (currentTimeMillis). */
    struct HealthAnswer
    {
        juce::int64 askedMs = 0, answeredMs = 0;
    };

    /** When the `nth` answer that `counts` was given, in the order answered; 0 when there is none. */
    juce::int64 nthHealthAnswer (const std::function<bool (const HealthAnswer&)>& counts, int nth) const;

    /** Waits while answers to `path` are held. */
    void waitWhileHeld (const juce::String& path, std::unique_lock<std::mutex>& lock);

    /** Counts a request of the page; true when its connection is to be reset. */
    bool takePageRequest();
    void addReport (const juce::var& report);

    Options options;
    std::unique_ptr<httplib::Server> server;
    std::thread serverThread;
    int port = 0;

    mutable std::mutex mutex;
    mutable std::condition_variable changed;
    bool healthy = true;
    std::map<juce::String, bool> answersHeld;
    std::map<juce::String, int> heldRequests;
    int unhealthyAnswers = 0;
    std::vector<HealthAnswer> healthAnswers; // in the order answered
    std::atomic<int> pageLoadHoldMs { 0 };
    int pageRequests = 0, resetPageLoads = 0;
    bool resetNextPageRequest = false;
    juce::int64 lastResetPageLoadMs = 0;
    std::map<juce::String, ApiAnswer> scriptedAnswers;
    std::vector<ApiRequest> apiRequests;
    int sessionsIssued = 0;
    std::deque<Command> commands;
    int commandsIssued = 0;
    std::vector<juce::var> reports;

    JUCE_DECLARE_NON_COPYABLE (DevServer)
};
