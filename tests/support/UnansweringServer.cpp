/*
 * Runs a poll loop on its own thread over a loopback listening socket and every connection its
 * client has not closed, appending whatever arrives to that connection's `received`. It never
 * sends a whole reply. With Reply::endlessHead it sends a status line, and then a few more bytes
 * on each pass, once a request's header block has ended. The mutex guards `connections` between
 * the loop and the query methods, which take the path from each connection's request line. The
 * destructor stops and joins the loop before it closes any socket.
 */
#include "tests/support/UnansweringServer.h"

#include "tests/support/LoopbackSocket.h"

#include <algorithm>
#include <cerrno>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace vorn::test
{
namespace
{
    // This bounds each poll wait, so `stopping` is seen within about 20 ms. It is also roughly the
    // interval between endless-head bytes and between checks in waitUntilClosed.
    constexpr int kPollMs = 20;
    constexpr int kBacklog = 64;
} // namespace

UnansweringServer::UnansweringServer (Reply replyToSend) : reply (replyToSend)
{
    listenHandle = openLoopbackSocket ("UnansweringServer", kBacklog, boundPort);
    server = std::thread ([this]
                          { serve(); });
}

UnansweringServer::~UnansweringServer()
{
    // The loop must be joined before the handles close, or poll could still be watching a closed
    // descriptor.
    stopping = true;
    server.join();

    // Connections closed by their client were already closed in readFrom, so they are skipped here
    // to avoid a second close.
    for (auto& connection : connections)
        if (! connection.closedByClient)
            ::close (connection.handle);

    ::close (listenHandle);
}

std::string UnansweringServer::url() const
{
    return "http://127.0.0.1:" + std::to_string (boundPort);
}

int UnansweringServer::requestsFor (const std::string& path) const
{
    const std::lock_guard<std::mutex> lock (mutex);
    int count = 0;

    for (const auto& connection : connections)
        count += requestedPath (connection.received) == path ? 1 : 0;

    return count;
}

int UnansweringServer::openConnectionsFor (const std::string& path) const
{
    const std::lock_guard<std::mutex> lock (mutex);
    int count = 0;

    for (const auto& connection : connections)
        count += ! connection.closedByClient && requestedPath (connection.received) == path ? 1 : 0;

    return count;
}

int UnansweringServer::connectionsAccepted() const
{
    const std::lock_guard<std::mutex> lock (mutex);
    return (int) connections.size();
}

int UnansweringServer::openConnections() const
{
    const std::lock_guard<std::mutex> lock (mutex);
    return (int) std::count_if (connections.begin(), connections.end(), [] (const Connection& connection)
                                { return ! connection.closedByClient; });
}

void UnansweringServer::endHeldConnections()
{
    const std::lock_guard<std::mutex> lock (mutex);

    for (auto& connection : connections)
    {
        // SHUT_WR sends the end of the stream but keeps the reading side open, so the client's
        // later close is still noticed.
        if (! connection.closedByClient)
            ::shutdown (connection.handle, SHUT_WR);

        // Marking closed connections as well keeps sendMoreHead from ever writing to any of them
        // again.
        connection.endedByServer = true;
    }
}

bool UnansweringServer::waitUntilClosed (const std::string& path, std::chrono::milliseconds timeout) const
{
    const auto deadline = std::chrono::steady_clock::now() + timeout;

    while (openConnectionsFor (path) > 0)
    {
        if (std::chrono::steady_clock::now() >= deadline)
            return false;

        std::this_thread::sleep_for (std::chrono::milliseconds (kPollMs));
    }

    return true;
}

void UnansweringServer::serve()
{
    while (! stopping)
    {
        // The listener is always the first entry, which the accept check below relies on.
        std::vector<pollfd> watched { { listenHandle, POLLIN, 0 } };
        {
            const std::lock_guard<std::mutex> lock (mutex);

            for (const auto& connection : connections)
                if (! connection.closedByClient)
                    watched.push_back ({ connection.handle, POLLIN, 0 });
        }

        // The list is built under the lock, but poll runs without it, so the query methods are not
        // blocked for up to kPollMs.
        const auto ready = ::poll (watched.data(), (nfds_t) watched.size(), kPollMs);
        const std::lock_guard<std::mutex> lock (mutex);

        // This runs on every pass, even after a time-out, so an endless head keeps growing about
        // every kPollMs.
        for (auto& connection : connections)
            sendMoreHead (connection);

        // Zero means the wait timed out and a negative value means poll failed: neither has
        // sockets to serve.
        if (ready <= 0)
            continue;

        if ((watched.front().revents & POLLIN) != 0)
            acceptWaiting();

        // Sockets are matched through their descriptor. A connection accepted in this pass is not
        // in `watched`, so it is read from the next pass on.
        for (auto& connection : connections)
            for (const auto& entry : watched)
                if (entry.fd == connection.handle && ! connection.closedByClient && entry.revents != 0)
                    readFrom (connection);
    }
}

void UnansweringServer::sendMoreHead (Connection& connection) const
{
    // Nothing is sent until the client's header block has ended with a blank line, and nothing
    // once either side has ended the connection.
    if (reply != Reply::endlessHead || connection.closedByClient || connection.endedByServer || connection.received.find ("\r\n\r\n") == std::string::npos)
        return;

    // The first send opens a header whose value never reaches a line end, so the head never
    // completes.
    const std::string more = connection.headStarted ? "....." : "HTTP/1.1 200 OK\r\nX-Still-Coming: ";
    ::send (connection.handle, more.data(), more.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    connection.headStarted = true;
}

void UnansweringServer::acceptWaiting()
{
    const auto handle = ::accept (listenHandle, nullptr, nullptr);

    // A failed accept is dropped, and the listener is polled again on the next pass.
    if (handle >= 0)
        connections.push_back ({ handle, {}, false, false, false });
}

void UnansweringServer::readFrom (Connection& connection)
{
    char buffer[4096];
    const auto n = ::recv (connection.handle, buffer, sizeof (buffer), MSG_DONTWAIT);

    if (n > 0)
    {
        connection.received.append (buffer, (size_t) n);
        return;
    }

    // These errors mean no data for now, so the connection stays open.
    if (n < 0 && (errno == EAGAIN || errno == EINTR))
        return;

    // The client closed its side (or the connection broke): it has stopped waiting.
    ::close (connection.handle);
    connection.closedByClient = true;
}

std::string UnansweringServer::requestedPath (const std::string& received)
{
    // For example, "GET /api/status?x=1 HTTP/1.1\r\n" gives the target "/api/status?x=1" and the
    // path "/api/status".
    const auto targetStart = received.find (' ');
    const auto lineEnd = received.find ("\r\n");

    // Until the first line has arrived whole, or when it has no space, the path is empty and
    // matches no real path.
    if (targetStart == std::string::npos || lineEnd == std::string::npos || targetStart > lineEnd)
        return {};

    const auto target = received.substr (targetStart + 1, received.find (' ', targetStart + 1) - targetStart - 1);
    return target.substr (0, target.find ('?'));
}
} // namespace vorn::test
