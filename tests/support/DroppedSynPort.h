#pragma once

#include <chrono>
#include <string>

namespace vorn::test
{
/** A port on 127.0.0.1 whose connections are never answered: every SYN sent to it is dropped, so a
    TCP connect waits until the client's own time-out, as with a server that has gone off the network.

    The calling thread moves into a private network namespace of its own (loopback up, nothing else),
    where a packet filter rule (iptables) drops every SYN to port(); threads and programs it starts
    from then on live there too, so loopback servers it creates meanwhile serve inside. The rule's
    packet count tells how many SYNs arrived: the first of each connect and the kernel's resends of
    it, one second and then more apart. The destructor returns the calling thread to its former
    network namespace; nothing outside changes at any time. Use it on the thread that made it: the
    count is read by running iptables inside.

    Needs root and the iptables program, which CI has; where either is missing, whyNotReady() tells
    why, for a test to skip with.
*/
class DroppedSynPort
{
public:
    DroppedSynPort();
    ~DroppedSynPort();

    DroppedSynPort (const DroppedSynPort&) = delete;
    DroppedSynPort& operator= (const DroppedSynPort&) = delete;

    bool isReady() const { return problem.empty(); }
    const std::string& whyNotReady() const { return problem; }

    int port() const;

    /** "<scheme>://127.0.0.1:<port>". */
    std::string url (const std::string& scheme = "http") const;

    /** SYNs dropped so far; -1 when the rule's count cannot be read. */
    int droppedSyns() const;

    /** Waits until at least `count` SYNs have been dropped; false on time-out. */
    bool waitForSyns (int count, std::chrono::milliseconds timeout = std::chrono::seconds (10)) const;

private:
    std::string enterPrivateNetwork();
    std::string dropSyns();

    std::string problem;
    int formerNetwork = -1;
};
} // namespace vorn::test
