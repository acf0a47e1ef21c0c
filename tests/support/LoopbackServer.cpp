#include "tests/support/LoopbackServer.h"

#include <httplib.h>

#include <algorithm>
#include <cctype>
#include <stdexcept>

namespace vorn::test
{
namespace
{
    // The size check comes first because std::equal with three iterators reads as many characters
    // of b as a has. Casting to unsigned char keeps std::tolower defined for bytes above 127.
    bool sameName (const std::string& a, const std::string& b)
    {
        return a.size() == b.size()
               && std::equal (a.begin(), a.end(), b.begin(), [] (char x, char y)
                              { return std::tolower ((unsigned char) x) == std::tolower ((unsigned char) y); });
    }

    // httplib adds the connection's addresses to the parsed headers; they were never sent.
    bool isPseudoHeader (const std::string& name)
    {
        return name == "REMOTE_ADDR" || name == "REMOTE_PORT" || name == "LOCAL_ADDR" || name == "LOCAL_PORT";
    }

    // Splits body into count consecutive pieces whose sizes differ by at most one: 10 bytes in 3
    // pieces give the bounds 0, 3, 6 and 10, so pieces of 3, 3 and 4 bytes. When count exceeds the
    // body size, some pieces are empty; respond only calls this with count above 0.
    std::vector<std::string> splitIntoPieces (const std::string& body, int count)
    {
        std::vector<std::string> pieces;
        const auto size = body.size();

        for (int i = 0; i < count; ++i)
        {
            // Multiplying before dividing makes the last bound exactly size, so no byte is lost to
            // rounding.
            const auto from = size * (size_t) i / (size_t) count;
            const auto to = size * (size_t) (i + 1) / (size_t) count;
            pieces.push_back (body.substr (from, to - from));
        }

        return pieces;
    }
} // namespace

//==============================================================================
bool RecordedRequest::hasHeader (const std::string& name) const
{
    return headerCount (name) > 0;
}

std::string RecordedRequest::header (const std::string& name) const
{
    // Returns the first match in stored order; the later values of a repeated header are reachable
    // only through headers itself.
    for (const auto& [key, value] : headers)
        if (sameName (key, name))
            return value;

    return {};
}

size_t RecordedRequest::headerCount (const std::string& name) const
{
    return (size_t) std::count_if (headers.begin(), headers.end(), [&] (const auto& h)
                                   { return sameName (h.first, name); });
}

//==============================================================================
LoopbackServer::LoopbackServer() : LoopbackServer (std::make_unique<httplib::Server>(), false) {}

// A bad certificate or key file makes the SSLServer invalid, which the delegated constructor turns
// into an exception.
LoopbackServer::LoopbackServer (const TlsIdentity& tls)
    : LoopbackServer (std::make_unique<httplib::SSLServer> (tls.certificateFile.c_str(), tls.privateKeyFile.c_str()), true)
{
}

LoopbackServer::LoopbackServer (std::unique_ptr<httplib::Server> httpServer, bool isSecure)
    : server (std::move (httpServer)), secure (isSecure)
{
    if (! server->is_valid())
        throw std::runtime_error ("LoopbackServer: the server cannot start (for HTTPS: check the certificate and key)");

    // Enough threads for the concurrent requests of a test, and one request per connection so that
    // stopping never waits on an idle keep-alive connection.
    server->new_task_queue = [this]
    {
        // The pool is only created when the accept loop starts, so setting poolReady here lets the
        // constructor wait until the worker threads exist.
        auto* pool = new httplib::ThreadPool (16);
        poolReady = true;
        return pool;
    };
    server->set_keep_alive_max_count (1);

    // One dispatcher for all methods, so serve records and answers every kind of request alike.
    const auto dispatch = [this] (const httplib::Request& request, httplib::Response& response)
    { serve (request, response); };

    // Called once an answer has been written in full.
    server->set_logger ([this] (const httplib::Request& request, const httplib::Response&)
                        {
                            // Only the latest time per path is kept; each answer overwrites the
                            // one before.
                            const std::lock_guard<std::mutex> lock (recordMutex);
                            answersSent[request.path] = std::chrono::steady_clock::now(); });

    // The pattern matches any path, so every request with one of these six methods reaches serve,
    // and the scripts do their own exact lookup by path.
    server->Get (".*", dispatch);
    server->Post (".*", dispatch);
    server->Put (".*", dispatch);
    server->Patch (".*", dispatch);
    server->Delete (".*", dispatch);
    server->Options (".*", dispatch);

    // Binding before listening makes the port known to url() at once; zero or less is treated as
    // failure.
    boundPort = server->bind_to_any_port ("127.0.0.1");

    if (boundPort <= 0)
        throw std::runtime_error ("LoopbackServer: cannot bind a port on 127.0.0.1");

    // listen_after_bind blocks in the accept loop until stop() is called, so it runs on its own
    // thread, which the destructor joins.
    listener = std::thread ([this]
                            { server->listen_after_bind(); });

    // The socket already listens, but stop() is only heard once the accept loop runs, and the server's
    // threads exist only from then on: a test that makes thread creation fail must not catch them.
    while (! server->is_running() || ! poolReady)
        std::this_thread::sleep_for (std::chrono::milliseconds (1));
}

LoopbackServer::~LoopbackServer()
{
    {
        // stopping is set first so that every pause in a handler or body provider returns at once;
        // otherwise stop() and join could wait out a script's delays.
        const std::lock_guard<std::mutex> lock (stopMutex);
        stopping = true;
    }
    stopChanged.notify_all();

    server->stop();
    listener.join();
}

std::string LoopbackServer::url() const
{
    return (secure ? "https://127.0.0.1:" : "http://127.0.0.1:") + std::to_string (boundPort);
}

//==============================================================================
void LoopbackServer::enqueue (const std::string& path, Answer answer)
{
    const std::lock_guard<std::mutex> lock (scriptMutex);
    // scripts[path] creates the script on first use, and answers append to its queue in call
    // order.
    scripts[path].queue.push_back (std::move (answer));
}

void LoopbackServer::enqueue (const std::string& path, std::vector<Answer> answers)
{
    // Answers go in one at a time, so a request arriving during this loop may already take the
    // first ones.
    for (auto& answer : answers)
        enqueue (path, std::move (answer));
}

void LoopbackServer::always (const std::string& path, Answer answer)
{
    const std::lock_guard<std::mutex> lock (scriptMutex);
    // Replaces any earlier standing answer for the path; a handler on the same path still wins,
    // because answerFor checks the handler first.
    scripts[path].standing = std::make_unique<Answer> (std::move (answer));
}

void LoopbackServer::handle (const std::string& path, Handler handler)
{
    const std::lock_guard<std::mutex> lock (scriptMutex);
    // Replaces any earlier handler; requests that copied the old one in answerFor keep running it.
    scripts[path].handler = std::move (handler);
}

void LoopbackServer::setDefault (Answer answer)
{
    const std::lock_guard<std::mutex> lock (scriptMutex);
    defaultAnswer = std::move (answer);
}

//==============================================================================
std::vector<RecordedRequest> LoopbackServer::requests() const
{
    const std::lock_guard<std::mutex> lock (recordMutex);
    // Returns a copy, so a test can inspect it while requests keep arriving.
    return records;
}

std::vector<RecordedRequest> LoopbackServer::requestsTo (const std::string& path) const
{
    std::vector<RecordedRequest> matching;

    // The loop runs over the temporary copy that requests() returns, so moving entries out of it
    // touches no shared state. The path is compared exactly, without the query.
    for (auto& request : requests())
        if (request.path == path)
            matching.push_back (std::move (request));

    return matching;
}

size_t LoopbackServer::requestCount() const
{
    const std::lock_guard<std::mutex> lock (recordMutex);
    return records.size();
}

bool LoopbackServer::waitForRequests (size_t count, std::chrono::milliseconds timeout) const
{
    std::unique_lock<std::mutex> lock (recordMutex);
    // The predicate is checked before waiting, so a count already reached returns true at once;
    // serve notifies after each record.
    return recordChanged.wait_for (lock, timeout, [&]
                                   { return records.size() >= count; });
}

std::optional<std::chrono::steady_clock::time_point> LoopbackServer::lastAnswerSentTo (const std::string& path) const
{
    const std::lock_guard<std::mutex> lock (recordMutex);
    const auto found = answersSent.find (path);

    if (found == answersSent.end())
        return std::nullopt;

    return found->second;
}

//==============================================================================
void LoopbackServer::serve (const httplib::Request& request, httplib::Response& response)
{
    RecordedRequest record;
    // Stamped when httplib calls the route, which happens after it has read the whole request.
    record.arrival = std::chrono::steady_clock::now();
    record.method = request.method;
    record.target = request.target;
    record.path = request.path;
    record.body = request.body;

    for (const auto& [name, value] : request.headers)
        if (! isPseudoHeader (name))
            record.headers.emplace_back (name, value);

    {
        // The record is stored before the answer is chosen or delayed, so waitForRequests sees a
        // request even while its answer is still pending.
        const std::lock_guard<std::mutex> lock (recordMutex);
        records.push_back (record);
    }
    recordChanged.notify_all();

    // Runs on the worker thread serving this connection, so a slow answer holds up only that
    // thread.
    respond (answerFor (record), response);
}

// Precedence: queued answers one at a time, then the handler, then the standing answer, then the
// default. A path with an empty queue and neither handler nor standing answer gets a copy of the
// default.
Answer LoopbackServer::answerFor (const RecordedRequest& request)
{
    Handler handler;
    {
        const std::lock_guard<std::mutex> lock (scriptMutex);
        const auto found = scripts.find (request.path);

        if (found == scripts.end())
            return defaultAnswer;

        auto& script = found->second;

        if (! script.queue.empty())
        {
            auto next = std::move (script.queue.front());
            script.queue.pop_front();
            return next;
        }

        if (! script.handler)
            return script.standing != nullptr ? *script.standing : defaultAnswer;

        // The handler is copied under the lock, so a concurrent handle() that replaces it cannot
        // take the function away from a call in progress.
        handler = script.handler;
    }

    // Outside the lock: a handler may take its time or script further answers.
    return handler (request);
}

// Waits out answer.delay before touching response; if the server stopped in the meantime, it
// returns with response left as httplib made it.
void LoopbackServer::respond (const Answer& answer, httplib::Response& response)
{
    if (! pause (answer.delay))
        return;

    response.status = answer.status;

    for (const auto& [name, value] : answer.headers)
        response.set_header (name, value);

    if (answer.cutAfterBytes.has_value())
    {
        // A cutAfterBytes beyond the body size yields the whole body, because substr clamps the
        // count.
        const auto sent = std::make_shared<std::string> (answer.body.substr (0, *answer.cutAfterBytes));
        // The provider runs after respond has returned, so it captures copies (the prefix in a
        // shared_ptr) rather than references into answer.
        const auto hold = answer.cutHold;

        // Returning false makes httplib drop the connection with the announced length unmet.
        response.set_content_provider (answer.announcedLength.value_or (answer.body.size()),
                                       answer.contentType,
                                       [this, sent, hold] (size_t offset, size_t, httplib::DataSink& sink)
                                       {
                                           // The prefix is written only on the first call, at
                                           // offset 0.
                                           if (offset == 0 && ! sent->empty())
                                               sink.write (sent->data(), sent->size());

                                           // The result of pause is not needed: the provider fails
                                           // either way.
                                           pause (hold);
                                           return false;
                                       });
        return;
    }

    if (answer.chunkCount > 0)
    {
        struct Delivery
        {
            std::vector<std::string> pieces;
            size_t next = 0;
        };

        // The delivery state is shared, so the provider, called again after respond has returned,
        // keeps its place between calls.
        const auto delivery = std::make_shared<Delivery>();
        delivery->pieces = splitIntoPieces (answer.body, answer.chunkCount);
        const auto every = answer.chunkEvery;

        response.set_chunked_content_provider (answer.contentType,
                                               [this, delivery, every] (size_t, httplib::DataSink& sink)
                                               {
                                                   // The first piece goes out at once; each later piece
                                                   // first waits chunkEvery, and a stop during that
                                                   // wait ends the body.
                                                   if (delivery->next > 0 && ! pause (every))
                                                       return false;

                                                   const auto& piece = delivery->pieces[delivery->next++];

                                                   // Empty pieces are not written but still count
                                                   // towards the end.
                                                   if (! piece.empty() && ! sink.write (piece.data(), piece.size()))
                                                       return false;

                                                   // done() after the last piece closes the chunked
                                                   // body.
                                                   if (delivery->next == delivery->pieces.size())
                                                       sink.done();

                                                   return true;
                                               });
        return;
    }

    response.set_content (answer.body, answer.contentType);
}

// A zero or negative duration skips the wait and only reports stopping; otherwise the wait ends
// early when the destructor sets stopping and notifies stopChanged.
bool LoopbackServer::pause (std::chrono::milliseconds duration) const
{
    std::unique_lock<std::mutex> lock (stopMutex);

    if (duration.count() > 0)
        stopChanged.wait_for (lock, duration, [this]
                              { return stopping; });

    return ! stopping;
}
} // namespace vorn::test
