#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace vorn::test
{
/** A bare HTTP listener on 127.0.0.1 that keeps each request exactly as its bytes arrived and answers
    every one with the same fixed response. Parsed headers lose the order in which the lines were
    sent; this keeps it. Connections are served one at a time.
*/
class RawCaptureServer
{
public:
    /** `response` is sent as it is, so it must be a whole HTTP response; by default 200 with "{}". */
    explicit RawCaptureServer (std::string response = defaultResponse());
    ~RawCaptureServer();

    RawCaptureServer (const RawCaptureServer&) = delete;
    RawCaptureServer& operator= (const RawCaptureServer&) = delete;

    int port() const { return boundPort; }

    /** "http://127.0.0.1:<port>". */
    std::string url() const;

    /** Every request received so far: request line, header lines, blank line and body. */
    std::vector<std::string> captures() const;

    /** Waits until at least `count` requests have been captured; false on time-out. */
    bool waitForCaptures (size_t count, std::chrono::milliseconds timeout) const;

    /** The header lines of a captured request in the order sent, without the request line. */
    static std::vector<std::string> headerLines (const std::string& rawRequest);

    /** A whole status 200 response carrying `body` as JSON. */
    static std::string jsonResponse (const std::string& body);

    /** jsonResponse of "{}". */
    static std::string defaultResponse();

private:
    void acceptLoop();
    std::string readRequest (int connection) const;

    int listenHandle = -1;
    int boundPort = 0;
    std::string response;
    std::atomic<bool> stopping { false };
    std::thread acceptor;

    mutable std::mutex captureMutex;
    mutable std::condition_variable captureAdded;
    std::vector<std::string> captured;
};
} // namespace vorn::test
