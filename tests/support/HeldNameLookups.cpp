#include "tests/support/HeldNameLookups.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <poll.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <unistd.h>

namespace vorn::test
{
namespace
{
    constexpr int kPollMs = 20;
    constexpr size_t kHeaderBytes = 12;

    std::string systemError() { return std::strerror (errno); }

    /** The end of the first question of a DNS message (its name's labels, then type and class);
        0 when the message holds none.
    */
    size_t endOfFirstQuestion (const std::vector<unsigned char>& message)
    {
        auto at = kHeaderBytes;

        while (at < message.size() && message[at] != 0)
            at += 1u + message[at];

        at += 1 + 4;
        return at <= message.size() ? at : 0;
    }
} // namespace

HeldNameLookups::HeldNameLookups (std::chrono::milliseconds limit)
{
    problem = openNameserver();

    if (problem.empty())
        problem = bindResolverConfiguration();

    if (problem.empty())
        server = std::thread ([this, limit]
                              { serve (limit); });
}

HeldNameLookups::~HeldNameLookups()
{
    release();
    stopping = true;

    if (server.joinable())
        server.join();

    // Lookups of this thread from here on read the system's own configuration again.
    if (configurationBound)
        ::umount2 ("/etc/resolv.conf", MNT_DETACH);

    if (socketHandle >= 0)
        ::close (socketHandle);
}

std::string HeldNameLookups::openNameserver()
{
    socketHandle = ::socket (AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);

    if (socketHandle < 0)
        return "no UDP socket: " + systemError();

    // The resolver asks port 53 alone. Every address of 127.0.0.0/8 is this machine's, so each test
    // program takes one of its own, away from any local resolver on 127.0.0.1 or 127.0.0.53.
    const auto seed = (unsigned) ::getpid();

    for (unsigned attempt = 0; attempt < 64; ++attempt)
    {
        const auto host = (seed + attempt * 7919u) % 65000u + 256u;
        const auto address = "127.53." + std::to_string (host >> 8) + "." + std::to_string (host & 0xffu);

        sockaddr_in where {};
        where.sin_family = AF_INET;
        where.sin_port = htons (53);
        ::inet_pton (AF_INET, address.c_str(), &where.sin_addr);

        if (::bind (socketHandle, reinterpret_cast<const sockaddr*> (&where), sizeof (where)) == 0)
        {
            nameserverAddress = address;
            return {};
        }

        if (errno != EADDRINUSE)
            return "cannot serve DNS on a loopback address (bind: " + systemError() + "); it needs root";
    }

    return "no free loopback address for a nameserver";
}

std::string HeldNameLookups::bindResolverConfiguration()
{
    // The resolver's longest time-out: a lookup hangs until the test releases it.
    const auto configuration = folder.child ("resolv.conf");

    const juce::String text ("nameserver " + nameserverAddress + "\noptions timeout:30 attempts:1\n");

    // Line ends as written: the resolver reads a "\r" as part of the address.
    if (! configuration.replaceWithText (text, false, false, nullptr))
        return "cannot write into the temporary folder";

    if (::unshare (CLONE_NEWNS) != 0)
        return "no private mount namespace for the test (unshare: " + systemError() + "); it needs root";

    // Nothing mounted from here on may show outside.
    if (::mount (nullptr, "/", "", MS_REC | MS_PRIVATE, nullptr) != 0)
        return "cannot make the mounts private: " + systemError();

    if (::mount (configuration.getFullPathName().toRawUTF8(), "/etc/resolv.conf", "", MS_BIND, nullptr) != 0)
        return "cannot bind a file over /etc/resolv.conf: " + systemError();

    configurationBound = true;
    return {};
}

int HeldNameLookups::queriesReceived() const
{
    const std::lock_guard<std::mutex> lock (mutex);
    return received;
}

bool HeldNameLookups::waitForQueries (int count, std::chrono::milliseconds timeout) const
{
    const auto deadline = std::chrono::steady_clock::now() + timeout;

    for (;;)
    {
        if (queriesReceived() >= count)
            return true;

        if (std::chrono::steady_clock::now() >= deadline)
            return false;

        std::this_thread::sleep_for (std::chrono::milliseconds (kPollMs));
    }
}

void HeldNameLookups::release()
{
    const std::lock_guard<std::mutex> lock (mutex);
    released = true;

    for (const auto& query : held)
        answer (query);

    held.clear();
}

void HeldNameLookups::serve (std::chrono::milliseconds limit)
{
    const auto releaseAt = std::chrono::steady_clock::now() + limit;

    while (! stopping)
    {
        if (! released && std::chrono::steady_clock::now() >= releaseAt)
            release();

        pollfd readable { socketHandle, POLLIN, 0 };

        if (::poll (&readable, 1, kPollMs) <= 0)
            continue;

        Query query { std::vector<unsigned char> (512), {} };
        socklen_t senderSize = sizeof (query.sender);
        const auto got = ::recvfrom (socketHandle, query.bytes.data(), query.bytes.size(), 0, reinterpret_cast<sockaddr*> (&query.sender), &senderSize);

        if (got < (ssize_t) kHeaderBytes)
            continue;

        query.bytes.resize ((size_t) got);

        const std::lock_guard<std::mutex> lock (mutex);
        ++received;

        if (released)
            answer (query);
        else
            held.push_back (std::move (query));
    }
}

void HeldNameLookups::answer (const Query& query) const
{
    const auto end = endOfFirstQuestion (query.bytes);

    if (end == 0)
        return;

    // The query's id and question, marked as a response: recursion available, "no such name".
    std::vector<unsigned char> response (query.bytes.begin(), query.bytes.begin() + (std::ptrdiff_t) end);
    response[2] = (unsigned char) (0x80 | (query.bytes[2] & 0x79));
    response[3] = 0x80 | 3;
    response[4] = 0, response[5] = 1;

    for (size_t i = 6; i < kHeaderBytes; ++i)
        response[i] = 0;

    ::sendto (socketHandle, response.data(), response.size(), 0, reinterpret_cast<const sockaddr*> (&query.sender), sizeof (query.sender));
}
} // namespace vorn::test
