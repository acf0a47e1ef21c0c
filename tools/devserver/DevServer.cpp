#include "DevServer.h"

#include <httplib.h>

#include <utility>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace
{
// "/next" waits at most this long for a command before it answers 204, so a polling page asks
// again about once a second.
constexpr int kLongPollMs = 1000;

// Converts with the byte count, so the whole UTF-8 text is kept.
juce::String fromStd (const std::string& text) { return juce::String::fromUTF8 (text.data(), (int) text.size()); }

std::string toStd (const juce::String& text) { return text.toStdString(); }

/** The built-in sign-in answer: success for any pair, echoing the user name. */
juce::String defaultLoginAnswer (const juce::String& requestBody, int sessionNumber)
{
    // The var built at the return takes ownership of this object.
    auto* answer = new juce::DynamicObject();
    answer->setProperty ("success", true);
    // sessionNumber is incremented before each call, so the third built-in login answers
    // "dev-session-3".
    answer->setProperty ("sessionId", "dev-session-" + juce::String (sessionNumber));
    // A body that is not JSON, or has no "username", gets "developer".
    answer->setProperty ("username", juce::JSON::parse (requestBody).getProperty ("username", "developer"));
    answer->setProperty ("credits", 100);
    return juce::JSON::toString (juce::var (answer), true);
}

// sin_port is in network byte order; ntohs turns it into the number httplib reports.
int portOf (const sockaddr_in& address) { return ntohs (address.sin_port); }

/** The socket of a request being answered, found among the process's open files by its two ports
    (the server keeps no handle of it where a handler could reach it); -1 when there is none.
*/
int socketOf (const httplib::Request& request)
{
    // Each name in /proc/self/fd is the number of one of the process's open descriptors;
    // getIntValue reads it.
    for (const auto& entry : juce::RangedDirectoryIterator (juce::File ("/proc/self/fd"), false, "*", juce::File::findFilesAndDirectories))
    {
        const auto fd = entry.getFile().getFileName().getIntValue();
        sockaddr_in local {}, peer {};
        socklen_t localSize = sizeof (local), peerSize = sizeof (peer);

        // Descriptors that are not sockets fail getsockname, and the listening socket has no peer,
        // so getpeername rejects it. Only a connected IPv4 socket whose two ports equal the
        // request's local and remote ports matches.
        if (getsockname (fd, (sockaddr*) &local, &localSize) == 0 && getpeername (fd, (sockaddr*) &peer, &peerSize) == 0
            && local.sin_family == AF_INET && portOf (local) == request.local_port && portOf (peer) == request.remote_port)
            return fd;
    }

    // No match: the caller sends nothing of its own and returns.
    return -1;
}

/** Starts an answer to `request`, then resets its connection (a TCP RST) while the body is still on
    its way, and leaves the server a stand-in that takes the rest of its answer and drops it. The
    client has the answer's head by then, so it cannot just ask again on another connection, as it
    does when a connection it reused is reset before any answer.
*/
void resetConnectionMidAnswer (const httplib::Request& request)
{
    const auto fd = socketOf (request);

    if (fd < 0)
        return;

    // The head promises 1,000,000 bytes, but only the first few are ever sent, so the client is
    // still reading the body when the reset arrives.
    const std::string head = "HTTP/1.1 200 OK\r\nContent-Type: text/html; charset=utf-8\r\nCache-Control: no-store\r\n"
                             "Content-Length: 1000000\r\n\r\n<!DOCTYPE html><html><body>";
    // MSG_NOSIGNAL keeps a peer that has already gone from raising SIGPIPE in the server process.
    send (fd, head.data(), head.size(), MSG_NOSIGNAL);
    // The 200 ms delay gives the client time to take in the head before the reset.
    std::this_thread::sleep_for (std::chrono::milliseconds (200));

    // Closed with a zero linger time, a socket is reset instead of shut down in order; dup2 closes
    // it and puts the stand-in under its number in one step, so the server never writes to a number
    // that another connection may have been given meanwhile.
    const linger resetOnClose { 1, 0 };
    setsockopt (fd, SOL_SOCKET, SO_LINGER, &resetOnClose, sizeof (resetOnClose));

    // The descriptor opened on /dev/null is close-on-exec, like the socket number it is copied
    // onto.
    const auto standIn = open ("/dev/null", O_RDWR | O_CLOEXEC);
    dup2 (standIn, fd);
    // After this the socket's number refers to /dev/null, so httplib's own answer and its later
    // close go to /dev/null instead of the reset connection.
    close (standIn);
}
} // namespace

//==============================================================================
DevServer::Options DevServer::Options::ofThisBuild()
{
    // Both paths are fixed when the build is configured, by preprocessor definitions.
    Options o;
    o.pageFile = juce::File (BRINDLEWAVE_DEVSERVER_PAGE);
    o.juceScriptFolder = juce::File (BRINDLEWAVE_JUCE_SCRIPT_DIR);
    return o;
}

DevServer::DevServer (Options o) : options (std::move (o)) {}

DevServer::~DevServer() { stop(); }

bool DevServer::start (int requestedPort)
{
    // Calling start again first tears down any running server, so restarting on another port
    // works.
    stop();

    server = std::make_unique<httplib::Server>();

    // WebKit keeps several connections open to one host; give every connection its own worker.
    server->new_task_queue = []
    { return new httplib::ThreadPool (32); };
    // Idle keep-alive connections are closed after two seconds, which frees their workers.
    server->set_keep_alive_timeout (2);

    // Routes are installed before binding, so no request can arrive at a server with no routes.
    installRoutes();

    // With 0, bind_to_any_port answers the port it chose (for example 54321) or -1. With a fixed
    // port, the bool result is mapped to that port or -1.
    port = requestedPort == 0 ? server->bind_to_any_port ("127.0.0.1")
                              : (server->bind_to_port ("127.0.0.1", requestedPort) ? requestedPort : -1);

    // On a failed bind the server is dropped and port goes back to 0, so getBaseUrl then ends in
    // ":0".
    if (port <= 0)
    {
        server.reset();
        port = 0;
        return false;
    }

    // listen_after_bind blocks until server->stop, so it runs on its own thread, which stop joins.
    serverThread = std::thread ([this]
                                { server->listen_after_bind(); });
    return true;
}

void DevServer::stop()
{
    // stop before any start, or a second stop, does nothing.
    if (server == nullptr)
        return;

    // A held answer would keep its worker, and so the server, from ever stopping.
    {
        const std::lock_guard<std::mutex> lock (mutex);
        // Clearing the map makes answersHeld[path] read false for every path, so each waiter's
        // predicate passes once it is notified.
        answersHeld.clear();
        changed.notify_all();
    }

    // server->stop makes listen_after_bind return, which lets the join below finish.
    server->stop();

    if (serverThread.joinable())
        serverThread.join();

    server.reset();
    changed.notify_all();
}

juce::String DevServer::getBaseUrl() const { return "http://127.0.0.1:" + juce::String (port); }

//==============================================================================
void DevServer::setHealthy (bool shouldBeHealthy)
{
    const std::lock_guard<std::mutex> lock (mutex);
    healthy = shouldBeHealthy;
}

int DevServer::getHealthRequestCount() const
{
    const std::lock_guard<std::mutex> lock (mutex);
    // Held requests are recorded only once they are answered, so they are not counted while they
    // wait.
    return (int) healthAnswers.size();
}

int DevServer::getUnhealthyAnswerCount() const
{
    const std::lock_guard<std::mutex> lock (mutex);
    return unhealthyAnswers;
}

void DevServer::holdAnswersTo (const juce::String& path, bool shouldHold)
{
    const std::lock_guard<std::mutex> lock (mutex);
    // The notify makes a release take effect at once: waiting handlers re-check their path's flag.
    answersHeld[path] = shouldHold;
    changed.notify_all();
}

int DevServer::getHeldRequestCount (const juce::String& path) const
{
    const std::lock_guard<std::mutex> lock (mutex);
    const auto found = heldRequests.find (path);
    return found != heldRequests.end() ? found->second : 0;
}

// The caller must already hold `lock` on `mutex`; the wait releases it while the request is held.
void DevServer::waitWhileHeld (const juce::String& path, std::unique_lock<std::mutex>& lock)
{
    if (! answersHeld[path])
        return;

    // Counted once per request when its hold begins and never decremented, so the count is every
    // request held so far.
    ++heldRequests[path];
    changed.wait (lock, [this, path]
                  { return ! answersHeld[path]; });
}

juce::int64 DevServer::getHealthAnswerSince (juce::int64 sinceMs, int nth) const
{
    // This filters on when the answer was given; the method below filters on when the request
    // arrived.
    return nthHealthAnswer ([sinceMs] (const HealthAnswer& answer)
                            { return answer.answeredMs >= sinceMs; },
                            nth);
}

juce::int64 DevServer::getAnswerToHealthRequestSince (juce::int64 sinceMs, int nth) const
{
    return nthHealthAnswer ([sinceMs] (const HealthAnswer& answer)
                            { return answer.askedMs >= sinceMs; },
                            nth);
}

juce::int64 DevServer::nthHealthAnswer (const std::function<bool (const HealthAnswer&)>& counts, int nth) const
{
    const std::lock_guard<std::mutex> lock (mutex);

    // nth is decremented only for matching answers, so nth = 2 returns the second match. nth ≤ 0
    // never reaches zero and gives 0.
    for (const auto& answer : healthAnswers)
        if (counts (answer) && --nth == 0)
            return answer.answeredMs;

    // Fewer than nth matches also gives 0.
    return 0;
}

// The value is atomic, so it is set without the lock; "/hold" reads it on each request.
void DevServer::setPageLoadHoldMs (int milliseconds) { pageLoadHoldMs = milliseconds; }

int DevServer::getPageRequestCount() const
{
    const std::lock_guard<std::mutex> lock (mutex);
    return pageRequests;
}

int DevServer::getResetPageLoadCount() const
{
    const std::lock_guard<std::mutex> lock (mutex);
    return resetPageLoads;
}

juce::int64 DevServer::getLastResetPageLoadMs() const
{
    const std::lock_guard<std::mutex> lock (mutex);
    return lastResetPageLoadMs;
}

void DevServer::resetNextPageLoad()
{
    const std::lock_guard<std::mutex> lock (mutex);
    // A one-shot flag: takePageRequest consumes it, so only the next page request is reset.
    resetNextPageRequest = true;
}

void DevServer::setApiAnswer (const juce::String& path, int status, const juce::String& body)
{
    const std::lock_guard<std::mutex> lock (mutex);

    // An empty body deletes the scripted answer and ignores `status`, so the built-in answer below
    // is used again.
    if (body.isEmpty())
        scriptedAnswers.erase (path);
    else
        scriptedAnswers[path] = { status, body };
}

std::vector<DevServer::ApiRequest> DevServer::getApiRequests() const
{
    const std::lock_guard<std::mutex> lock (mutex);
    return apiRequests;
}

DevServer::ApiAnswer DevServer::answerApiRequest (const ApiRequest& request)
{
    const std::lock_guard<std::mutex> lock (mutex);
    // Every request is recorded, whether a script or a built-in answer serves it.
    apiRequests.push_back (request);

    // A scripted answer wins over the built-in one for its path, including "/api/login", whose
    // session counter then does not advance.
    if (const auto scripted = scriptedAnswers.find (request.path); scripted != scriptedAnswers.end())
        return scripted->second;

    if (request.path == "/api/login")
        return { 200, defaultLoginAnswer (request.body, ++sessionsIssued) };

    if (request.path == "/api/credits")
        return { 200, R"({"success": true, "credits": 100})" };

    // Any other path routed here ("/api/status") gets a pending, unfinished status.
    return { 200, R"({"status": "pending", "isComplete": false, "hasFailed": false})" };
}

//==============================================================================
juce::String DevServer::sendCommand (const juce::String& loadId, const juce::var& command)
{
    const std::lock_guard<std::mutex> lock (mutex);

    // The command is cloned, so adding an "id" never changes the caller's object. A command that
    // is not an object becomes an empty object carrying only the id.
    auto withId = command.getDynamicObject() != nullptr ? juce::var (command.getDynamicObject()->clone().release())
                                                        : juce::var (new juce::DynamicObject());

    if (! withId.hasProperty ("id"))
        withId.getDynamicObject()->setProperty ("id", "c" + juce::String (++commandsIssued));

    // The queue is first in, first out, and the notify wakes "/next" long polls waiting in
    // takeCommandFor.
    commands.push_back ({ loadId, juce::JSON::toString (withId, true) });
    changed.notify_all();
    return withId["id"].toString();
}

bool DevServer::takeCommandFor (const juce::String& loadId, juce::String& json, int waitMs)
{
    std::unique_lock<std::mutex> lock (mutex);

    // The first command in queue order that is unaddressed or addressed to this load is removed
    // and handed over.
    const auto found = [&]
    {
        for (auto it = commands.begin(); it != commands.end(); ++it)
        {
            if (it->loadId.isEmpty() || it->loadId == loadId)
            {
                json = it->json;
                commands.erase (it);
                return true;
            }
        }

        return false;
    };

    // wait_for checks the predicate before waiting, so a command already queued is returned at
    // once. On time-out it returns the predicate's last result (false).
    return changed.wait_for (lock, std::chrono::milliseconds (waitMs), found);
}

bool DevServer::takePageRequest()
{
    std::unique_lock<std::mutex> lock (mutex);
    // The request is counted before any hold, so held page loads already show in
    // getPageRequestCount.
    ++pageRequests;
    waitWhileHeld ("/", lock);

    // exchange reads and clears the flag in one step under the lock, so only one request is reset
    // even when several arrive at once.
    if (! std::exchange (resetNextPageRequest, false))
        return false;

    ++resetPageLoads;
    // The time is taken after any hold has ended.
    lastResetPageLoadMs = juce::Time::currentTimeMillis();
    return true;
}

void DevServer::addReport (const juce::var& report)
{
    const std::lock_guard<std::mutex> lock (mutex);
    reports.push_back (report);
    // Wakes waitForReports callers so they re-test their condition against the new report.
    changed.notify_all();
}

std::vector<juce::var> DevServer::getReports() const
{
    const std::lock_guard<std::mutex> lock (mutex);
    return reports;
}

juce::var DevServer::waitForReport (const std::function<bool (const juce::var&)>& matches, int timeoutMs) const
{
    // Stays a void var when the wait times out.
    juce::var found;

    waitForReports ([&] (const std::vector<juce::var>& all)
                    {
                        for (const auto& report : all)
                        {
                            if (matches (report))
                            {
                                found = report;
                                return true;
                            }
                        }

                        return false; },
                    timeoutMs);

    return found;
}

bool DevServer::waitForReports (const std::function<bool (const std::vector<juce::var>&)>& condition, int timeoutMs) const
{
    std::unique_lock<std::mutex> lock (mutex);
    // `condition` runs with the mutex held, so it must not call methods of this server that lock
    // it; std::mutex is not recursive.
    return changed.wait_for (lock, std::chrono::milliseconds (timeoutMs), [&]
                             { return condition (reports); });
}

//==============================================================================
void DevServer::installRoutes()
{
    auto& s = *server;

    // Files of the JUCE script folder are served under "/juce/".
    s.set_mount_point ("/juce", options.juceScriptFolder.getFullPathName().toStdString());

    s.Get ("/", [this] (const httplib::Request& req, httplib::Response& res)
           {
               // For a reset load, the response object is left untouched; the socket has already
               // been replaced.
               if (takePageRequest())
               {
                   resetConnectionMidAnswer (req);
                   return;
               }

               const auto page = options.pageFile.loadFileAsString();

               // A missing or empty page file gives a 500 naming the path looked for.
               if (page.isEmpty())
               {
                   res.status = 500;
                   res.set_content ("test page not found: " + toStd (options.pageFile.getFullPathName()), "text/plain");
                   return;
               }

               res.set_header ("Cache-Control", "no-store");
               res.set_content (toStd (page), "text/html; charset=utf-8"); });

    s.Get ("/config", [this] (const httplib::Request&, httplib::Response& res)
           {
               res.set_header ("Cache-Control", "no-store");
               res.set_content (options.pageCallsOnLoad ? R"({"callOnLoad": true})" : R"({"callOnLoad": false})", "application/json"); });

    s.Get ("/health", [this] (const httplib::Request&, httplib::Response& res)
           {
               // The arrival time is taken before the lock and any hold, so a held request keeps
               // its true arrival time for getAnswerToHealthRequestSince.
               const auto askedMs = juce::Time::currentTimeMillis();
               std::unique_lock<std::mutex> lock (mutex);
               waitWhileHeld ("/health", lock);

               // Recorded only after any hold is released, which keeps healthAnswers in answer
               // order.
               healthAnswers.push_back ({ askedMs, juce::Time::currentTimeMillis() });
               // `healthy` is read at answer time, so switching it while a request is held changes
               // that request's answer.
               unhealthyAnswers += healthy ? 0 : 1;

               res.status = healthy ? 200 : 503;
               res.set_content (healthy ? "ok" : "down", "text/plain"); });

    s.Get ("/hold", [this] (const httplib::Request&, httplib::Response& res)
           {
               // The sleep happens outside the mutex, so many "/hold" requests can wait in
               // parallel, each occupying a worker.
               std::this_thread::sleep_for (std::chrono::milliseconds (pageLoadHoldMs.load()));
               res.set_header ("Cache-Control", "no-store");
               res.status = 204; });

    const auto api = [this] (const httplib::Request& req, httplib::Response& res)
    {
        // Absent headers come through as empty strings.
        const auto answer = answerApiRequest ({ fromStd (req.method),
                                                fromStd (req.path),
                                                fromStd (req.body),
                                                fromStd (req.get_header_value ("X-Session-Id")),
                                                fromStd (req.get_header_value ("X-Plugin-Version")) });
        res.status = answer.status;
        res.set_content (toStd (answer.body), "application/json");
    };

    s.Post ("/api/login", api);
    s.Get ("/api/credits", api);
    s.Get ("/api/status", api);

    s.Get ("/next", [this] (const httplib::Request& req, httplib::Response& res)
           {
               juce::String json;
               res.set_header ("Cache-Control", "no-store");

               // Without a "load" parameter the loadId is empty, which matches only commands
               // queued with an empty loadId.
               if (takeCommandFor (fromStd (req.get_param_value ("load")), json, kLongPollMs))
                   res.set_content (toStd (json), "application/json");
               else
                   res.status = 204; });

    s.Post ("/report", [this] (const httplib::Request& req, httplib::Response& res)
            {
                // A body that is not a JSON object is refused with 400 and not stored.
                auto report = juce::JSON::parse (fromStd (req.body));

                if (report.getDynamicObject() == nullptr)
                {
                    res.status = 400;
                    return;
                }

                // Each stored report carries the server's receipt time, next to whatever the page
                // put in it.
                report.getDynamicObject()->setProperty ("serverReceivedAt", juce::Time::currentTimeMillis());
                addReport (report);
                res.status = 204; });

    s.Get ("/reports", [this] (const httplib::Request&, httplib::Response& res)
           {
               juce::Array<juce::var> all;
               // getReports copies the list under the lock, so the JSON is built without holding
               // it.
               for (const auto& report : getReports())
                   all.add (report);

               res.set_header ("Cache-Control", "no-store");
               res.set_content (toStd (juce::JSON::toString (juce::var (all))), "application/json"); });

    s.Post ("/control/health", [this] (const httplib::Request& req, httplib::Response& res)
            {
                // Any value but "0", including a missing parameter, marks the server healthy.
                setHealthy (req.get_param_value ("up") != "0");
                res.status = 204; });

    s.Post ("/control/command", [this] (const httplib::Request& req, httplib::Response& res)
            {
                const auto command = juce::JSON::parse (fromStd (req.body));

                if (command.getDynamicObject() == nullptr)
                {
                    res.status = 400;
                    return;
                }

                // The answer body is the command's id, the given one or the one added.
                res.set_content (toStd (sendCommand (fromStd (req.get_param_value ("load")), command)), "text/plain"); });
}
