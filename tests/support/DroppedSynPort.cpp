#include "tests/support/DroppedSynPort.h"

#include <juce_core/juce_core.h>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <net/if.h>
#include <optional>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace vorn::test
{
namespace
{
    // Any port would do in a network of our own; this one lies below the range from which free
    // ports are handed out, so no loopback server made inside can take it.
    constexpr int kPort = 9;
    constexpr int kPollMs = 20;

    std::string systemError() { return std::strerror (errno); }

    /** Runs iptables (waiting for the lock that other programs may hold) with `args`; its output, or
        nothing when it could not run or failed.
    */
    std::optional<juce::String> runIptables (const juce::StringArray& args)
    {
        juce::StringArray command { "iptables", "-w" };
        command.addArray (args);

        juce::ChildProcess process;

        if (! process.start (command))
            return std::nullopt;

        const auto output = process.readAllProcessOutput();

        if (! process.waitForProcessToFinish (30000) || process.getExitCode() != 0)
            return std::nullopt;

        return output;
    }
} // namespace

DroppedSynPort::DroppedSynPort()
{
    problem = enterPrivateNetwork();

    if (problem.empty())
        problem = dropSyns();
}

DroppedSynPort::~DroppedSynPort()
{
    // The namespace, its rule and its sockets go once the last thread and socket inside are gone.
    if (formerNetwork >= 0)
    {
        ::setns (formerNetwork, CLONE_NEWNET);
        ::close (formerNetwork);
    }
}

std::string DroppedSynPort::enterPrivateNetwork()
{
    formerNetwork = ::open ("/proc/thread-self/ns/net", O_RDONLY | O_CLOEXEC);

    if (formerNetwork < 0)
        return "cannot hold on to the network namespace (/proc/thread-self/ns/net: " + systemError() + ")";

    if (::unshare (CLONE_NEWNET) != 0)
    {
        ::close (formerNetwork);
        formerNetwork = -1;
        return "no private network namespace for the test (unshare: " + systemError() + "); it needs root";
    }

    // A new network has its loopback interface down: nothing would reach 127.0.0.1.
    const auto control = ::socket (AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    ifreq loopback {};
    std::strncpy (loopback.ifr_name, "lo", IFNAMSIZ - 1);

    const bool up = control >= 0
                    && ::ioctl (control, SIOCGIFFLAGS, &loopback) == 0
                    && (loopback.ifr_flags |= IFF_UP, ::ioctl (control, SIOCSIFFLAGS, &loopback) == 0);
    const auto why = systemError();

    if (control >= 0)
        ::close (control);

    return up ? std::string() : "cannot bring the loopback interface up: " + why;
}

std::string DroppedSynPort::dropSyns()
{
    if (! runIptables ({ "-A", "INPUT", "-p", "tcp", "--dport", juce::String (kPort), "--syn", "-j", "DROP" }))
        return "cannot add a rule that drops SYNs (the iptables program, Debian package iptables, run as root)";

    return {};
}

int DroppedSynPort::port() const { return kPort; }

std::string DroppedSynPort::url (const std::string& scheme) const
{
    return scheme + "://127.0.0.1:" + std::to_string (kPort);
}

int DroppedSynPort::droppedSyns() const
{
    // Exact counts (-x), numbers only (-n): the rule's line starts with its packet count.
    const auto listing = runIptables ({ "-L", "INPUT", "-v", "-n", "-x" });

    if (! listing)
        return -1;

    for (const auto& line : juce::StringArray::fromLines (*listing))
        if (line.contains ("DROP") && line.contains ("dpt:" + juce::String (kPort) + " "))
            return line.trim().upToFirstOccurrenceOf (" ", false, false).getIntValue();

    return -1;
}

bool DroppedSynPort::waitForSyns (int count, std::chrono::milliseconds timeout) const
{
    const auto deadline = std::chrono::steady_clock::now() + timeout;

    while (droppedSyns() < count)
    {
        if (std::chrono::steady_clock::now() >= deadline)
            return false;

        std::this_thread::sleep_for (std::chrono::milliseconds (kPollMs));
    }

    return true;
}
} // namespace vorn::test
