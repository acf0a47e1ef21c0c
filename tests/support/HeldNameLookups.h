#pragma once

#include "tests/support/TempFolder.h"

#include <atomic>
#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <netinet/in.h>

namespace vorn::test
{
/** Name lookups that hang, for the calling thread and every thread it starts from then on, until
    the test lets them go.

    A nameserver on a loopback address takes every query and answers none, and /etc/resolv.conf,
    inside a private mount namespace of the calling thread, names it alone (with a resolver time-out
    far beyond `limit`). A lookup of any name that /etc/hosts does not hold then waits on the network
    until release() answers each held query, and every later one, with "no such name". The lookups
    are released by themselves after `limit`, so that nothing waits on a test that fails; isHolding()
    tells whether they still hang. The destructor releases them and gives the calling thread the
    system's resolv.conf back.

    Needs root, which CI has; where a namespace or a nameserver address is not available,
    whyNotReady() tells why, for a test to skip with. Create it on the thread that will start the
    threads whose lookups should hang (the message thread, in the tests).
*/
class HeldNameLookups
{
public:
    explicit HeldNameLookups (std::chrono::milliseconds limit = std::chrono::seconds (10));
    ~HeldNameLookups();

    HeldNameLookups (const HeldNameLookups&) = delete;
    HeldNameLookups& operator= (const HeldNameLookups&) = delete;

    bool isReady() const { return problem.empty(); }
    const std::string& whyNotReady() const { return problem; }

    /** Queries the nameserver has received so far. */
    int queriesReceived() const;

    /** Waits until the nameserver has received `count` queries; false on time-out. */
    bool waitForQueries (int count, std::chrono::milliseconds timeout = std::chrono::seconds (10)) const;

    /** No query has been answered yet: every lookup that reached the nameserver still hangs. */
    bool isHolding() const { return ! released; }

    /** Answers every held query, and every later one, with "no such name". */
    void release();

private:
    struct Query
    {
        std::vector<unsigned char> bytes;
        sockaddr_in sender;
    };

    std::string openNameserver();
    std::string bindResolverConfiguration();
    void serve (std::chrono::milliseconds limit);
    void answer (const Query& query) const;

    TempFolder folder;
    std::string problem;
    int socketHandle = -1;
    std::string nameserverAddress;
    bool configurationBound = false;

    std::atomic<bool> released { false }, stopping { false };
    mutable std::mutex mutex;
    std::vector<Query> held;
    int received = 0;

    std::thread server;
};
} // namespace vorn::test
