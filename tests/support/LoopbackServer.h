#pragma once

#include "tests/support/Answer.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace httplib
{
class Server;
struct Request;
struct Response;
} // namespace httplib

namespace vorn::test
{
/** One request as the loopback server received it. */
struct RecordedRequest
{
    std::string method;
    std::string target; // path with query, exactly as sent (still escaped)
    std::string path; // path without query, unescaped
    std::vector<std::pair<std::string, std::string>> headers; // sorted by name: the order sent is lost
    std::string body;
    std::chrono::steady_clock::time_point arrival; // when the whole request had arrived

    bool hasHeader (const std::string& name) const; // name ignores case
    std::string header (const std::string& name) const; // empty when absent
    size_t headerCount (const std::string& name) const;
};

/** The certificate (chain) and private key files with which a LoopbackServer speaks HTTPS. */
struct TlsIdentity
{
    std::string certificateFile, privateKeyFile;
};

/** A real HTTP server on 127.0.0.1 at a free port, running from construction to destruction.

    Each request path has a script: a queue of answers given once each, in order; when the queue is
    empty, a handler function or a standing answer; paths with no script get the default answer
    (404 with an empty body unless changed). Every request is recorded as received.

    Up to 16 requests are served at once, each connection carrying one request. Destruction cuts
    every delay and slow body short, so a test never waits for a script to finish.

    @code
    LoopbackServer server;
    server.enqueue ("/api/credits", { Answer::json (503, "{}"), Answer::json (200, R"({"credits":5})") });
    client.setServerUrl (server.url());
    @endcode
*/
class LoopbackServer
{
public:
    using Handler = std::function<Answer (const RecordedRequest&)>;

    LoopbackServer();

    /** A server that speaks HTTPS with this identity. */
    explicit LoopbackServer (const TlsIdentity& tls);

    ~LoopbackServer();

    int port() const { return boundPort; }

    /** "http://127.0.0.1:<port>" ("https://" for HTTPS), without a trailing slash. */
    std::string url() const;

    //==============================================================================
    /** Answers the next request to `path` (no query) with `answer`, once. Answers queue up in order. */
    void enqueue (const std::string& path, Answer answer);
    void enqueue (const std::string& path, std::vector<Answer> answers);

    /** Answers every request to `path` that finds its queue empty. */
    void always (const std::string& path, Answer answer);

    /** Computes the answer of every request to `path` that finds its queue empty. Runs on a server thread. */
    void handle (const std::string& path, Handler handler);

    /** The answer for paths without any script. */
    void setDefault (Answer answer);

    //==============================================================================
    std::vector<RecordedRequest> requests() const;
    std::vector<RecordedRequest> requestsTo (const std::string& path) const;
    size_t requestCount() const;

    /** Waits until at least `count` requests have arrived; false on time-out. */
    bool waitForRequests (size_t count, std::chrono::milliseconds timeout) const;

    /** When the last answer to `path` had been sent in full; nothing before the first. */
    std::optional<std::chrono::steady_clock::time_point> lastAnswerSentTo (const std::string& path) const;

private:
    LoopbackServer (std::unique_ptr<httplib::Server> server, bool secure);

    struct Script
    {
        std::deque<Answer> queue;
        Handler handler;
        std::unique_ptr<Answer> standing;
    };

    void serve (const httplib::Request& request, httplib::Response& response);
    Answer answerFor (const RecordedRequest& request);
    void respond (const Answer& answer, httplib::Response& response);

    /** Sleeps for `duration` unless the server stops first; false when it stopped. */
    bool pause (std::chrono::milliseconds duration) const;

    std::unique_ptr<httplib::Server> server;
    std::thread listener;
    int boundPort = 0;
    bool secure = false;
    std::atomic<bool> poolReady { false };

    mutable std::mutex scriptMutex;
    std::map<std::string, Script> scripts;
    Answer defaultAnswer = Answer::text (404, {});

    mutable std::mutex recordMutex;
    mutable std::condition_variable recordChanged;
    std::vector<RecordedRequest> records;
    std::map<std::string, std::chrono::steady_clock::time_point> answersSent;

    mutable std::mutex stopMutex;
    mutable std::condition_variable stopChanged;
    bool stopping = false;
};
} // namespace vorn::test
