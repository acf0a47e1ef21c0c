#include "tests/support/RawCaptureServer.h"

#include "tests/support/LoopbackSocket.h"

#include <algorithm>
#include <cctype>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace vorn::test
{
namespace
{
    // This interval bounds how long the accept and read loops take to notice stopping, and so how
    // long the destructor waits.
    constexpr int kPollMs = 50;
    constexpr auto kRequestTimeLimit = std::chrono::seconds (5);

    bool waitReadable (int handle)
    {
        pollfd entry { handle, POLLIN, 0 };
        return ::poll (&entry, 1, kPollMs) > 0;
    }

    void sendAll (int handle, const std::string& bytes)
    {
        for (size_t sent = 0; sent < bytes.size();)
        {
            // MSG_NOSIGNAL turns a send to a closed peer into an error return instead of SIGPIPE;
            // an error or zero ends sending silently.
            const auto n = ::send (handle, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);

            if (n <= 0)
                return;

            sent += (size_t) n;
        }
    }

    std::string lowerCase (std::string text)
    {
        std::transform (text.begin(), text.end(), text.begin(), [] (unsigned char c)
                        { return (char) std::tolower (c); });
        return text;
    }

    /** The value of a header in a request head (lower-cased), or empty. */
    std::string headerValue (const std::string& lowerHead, const std::string& lowerName)
    {
        // Searching for CRLF before the name skips the request line and matches only a name at the
        // start of a line; callers pass lower-cased text, so the match ignores case.
        const auto at = lowerHead.find ("\r\n" + lowerName + ":");

        if (at == std::string::npos)
            return {};

        // Skips the CRLF and the colon: "content-length" found at 20 has its value start at 37.
        const auto from = at + 3 + lowerName.size();
        // In a head cut off before its final CRLF, the last header has no terminator; find then
        // gives npos, and substr takes the rest of the head.
        const auto value = lowerHead.substr (from, lowerHead.find ("\r\n", from) - from);
        // Leading blanks are trimmed; trailing ones are kept.
        const auto first = value.find_first_not_of (" \t");
        return first == std::string::npos ? std::string() : value.substr (first);
    }
} // namespace

RawCaptureServer::RawCaptureServer (std::string responseToSend)
    : response (std::move (responseToSend))
{
    // Binds and listens before the thread starts, so port() and url() are valid as soon as
    // construction ends.
    listenHandle = openLoopbackSocket ("RawCaptureServer", 16, boundPort);
    acceptor = std::thread ([this]
                            { acceptLoop(); });
}

RawCaptureServer::~RawCaptureServer()
{
    // acceptLoop sees stopping within one poll interval, and readRequest checks it too, so join
    // does not wait out a slow client.
    stopping = true;
    acceptor.join();
    ::close (listenHandle);
}

std::string RawCaptureServer::url() const
{
    return "http://127.0.0.1:" + std::to_string (boundPort);
}

std::string RawCaptureServer::jsonResponse (const std::string& body)
{
    return "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: " + std::to_string (body.size())
           + "\r\nConnection: close\r\n\r\n" + body;
}

std::string RawCaptureServer::defaultResponse() { return jsonResponse ("{}"); }

std::vector<std::string> RawCaptureServer::captures() const
{
    const std::lock_guard<std::mutex> lock (captureMutex);
    return captured;
}

bool RawCaptureServer::waitForCaptures (size_t count, std::chrono::milliseconds timeout) const
{
    std::unique_lock<std::mutex> lock (captureMutex);
    return captureAdded.wait_for (lock, timeout, [&]
                                  { return captured.size() >= count; });
}

std::vector<std::string> RawCaptureServer::headerLines (const std::string& rawRequest)
{
    std::vector<std::string> lines;
    // Example: for "GET / HTTP/1.1\r\nHost: a\r\nX: b\r\n\r\n" the lines are "Host: a" and "X: b";
    // the loop stops when from reaches the CRLF that begins the blank line.
    const auto headEnd = rawRequest.find ("\r\n\r\n");
    auto from = rawRequest.find ("\r\n");

    while (from != std::string::npos && from < headEnd)
    {
        from += 2;
        const auto to = rawRequest.find ("\r\n", from);
        lines.push_back (rawRequest.substr (from, to - from));
        from = to;
    }

    return lines;
}

void RawCaptureServer::acceptLoop()
{
    while (! stopping)
    {
        if (! waitReadable (listenHandle))
            continue;

        const auto connection = ::accept (listenHandle, nullptr, nullptr);

        if (connection < 0)
            continue;

        // The whole request is read before replying, and the capture is stored only after the
        // response has been sent and the connection closed.
        auto request = readRequest (connection);
        sendAll (connection, response);
        ::shutdown (connection, SHUT_RDWR);
        ::close (connection);

        {
            const std::lock_guard<std::mutex> lock (captureMutex);
            captured.push_back (std::move (request));
        }
        captureAdded.notify_all();
    }
}

std::string RawCaptureServer::readRequest (int connection) const
{
    std::string bytes;
    // npos means the head is not complete yet, so there is no size to stop at.
    size_t expectedSize = std::string::npos;
    bool continueSent = false;
    const auto deadline = std::chrono::steady_clock::now() + kRequestTimeLimit;

    while (! stopping && std::chrono::steady_clock::now() < deadline
           && (expectedSize == std::string::npos || bytes.size() < expectedSize))
    {
        if (! waitReadable (connection))
            continue;

        char buffer[4096];
        const auto n = ::recv (connection, buffer, sizeof (buffer), 0);

        // Zero means the client closed and a negative value is an error; either ends reading with
        // the bytes that arrived.
        if (n <= 0)
            break;

        bytes.append (buffer, (size_t) n);
        const auto headEnd = bytes.find ("\r\n\r\n");

        // The size is worked out once, from the first read that completes the head.
        if (headEnd == std::string::npos || expectedSize != std::string::npos)
            continue;

        const auto head = lowerCase (bytes.substr (0, headEnd));
        const auto declared = headerValue (head, "content-length");
        // Example: a head ending at offset 100 with Content-Length 20 gives 124 expected bytes;
        // with no Content-Length, the request ends with its head.
        expectedSize = headEnd + 4 + (declared.empty() ? 0 : std::stoul (declared));

        // A client that waits for permission before sending its body gets it at once.
        if (! continueSent && headerValue (head, "expect") == "100-continue")
        {
            sendAll (connection, "HTTP/1.1 100 Continue\r\n\r\n");
            continueSent = true;
        }
    }

    return bytes;
}
} // namespace vorn::test
