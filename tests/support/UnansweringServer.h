#pragma once

#include <atomic>
#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace vorn::test
{
/** A listener on 127.0.0.1 that accepts every connection, reads what the client sends and never
    answers it whole: each client waits until its own time-out (or, with an endless head, for as
    long as the test wants), or until the test lets its connections go with endHeldConnections.
*/
class UnansweringServer
{
public:
    /** What a client gets for its request. */
    enum class Reply
    {
        /** Not a byte. */
        nothing,

        /** A status line, then a header that never ends, a few bytes every few milliseconds: the
            answer keeps coming, faster than any client takes for stalled, and never arrives.
        */
        endlessHead
    };

    explicit UnansweringServer (Reply replyToSend = Reply::nothing);
    ~UnansweringServer();

    UnansweringServer (const UnansweringServer&) = delete;
    UnansweringServer& operator= (const UnansweringServer&) = delete;

    int port() const { return boundPort; }

    /** "http://127.0.0.1:<port>". */
    std::string url() const;

    /** Requests received so far for `path` (the request line's target up to any "?"). */
    int requestsFor (const std::string& path) const;

    /** Connections with a request for `path` that the client still holds open. */
    int openConnectionsFor (const std::string& path) const;

    /** Connections accepted so far, whatever their clients sent (a TLS client waits here for the
        server's half of the handshake, which never comes).
    */
    int connectionsAccepted() const;

    /** Accepted connections that their clients still hold open. */
    int openConnections() const;

    /** Ends the sending side of every connection without (the rest of) an answer: each client
        then reads the end of a reply that never came whole. The connections stay until their
        clients close them.
    */
    void endHeldConnections();

    /** Waits until no connection with a request for `path` is open any more; false on time-out. */
    bool waitUntilClosed (const std::string& path, std::chrono::milliseconds timeout) const;

private:
    struct Connection
    {
        int handle = -1;
        std::string received;
        bool closedByClient = false, endedByServer = false, headStarted = false;
    };

    void serve();
    void acceptWaiting();
    void readFrom (Connection&);
    void sendMoreHead (Connection&) const;
    static std::string requestedPath (const std::string& received);

    const Reply reply;
    int listenHandle = -1;
    int boundPort = 0;
    std::atomic<bool> stopping { false };

    mutable std::mutex mutex;
    std::vector<Connection> connections;

    std::thread server;
};
} // namespace vorn::test
