// Cancels streams while their host names are being looked up, many times over, for a run under
// AddressSanitizer or valgrind. Each cancel leaves libcurl's lookup thread behind (the stream asks
// libcurl not to wait for it), and that thread ends on its own once the lookup is answered, long
// after its stream and curl handle are gone: the path on which a use of freed memory would show.
//
//     lookup_cancel_stress [cancels (1000)] [lookups held at once (2)]
//
// The lookups hang on a loopback nameserver (needs root, in a private mount namespace) until each
// group of cancels is done; then they are answered, and the last cancel of each group races the
// answer: with groups of two, every other cancel. Prints the count and the time; exits 0 when every cancel returned promptly and every
// lookup thread left behind has ended, 1 otherwise, 77 when the held lookups are not available.

#include "client/CancellableWebStream.h"
#include "tests/support/HeldNameLookups.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <iostream>
#include <thread>

namespace
{
using Clock = std::chrono::steady_clock;

// A cancel that waited for its lookup would take the resolver's whole time-out (30 s here). One that
// does not returns within a tenth of a second, or a few seconds under valgrind while a group of held
// lookups is being answered.
constexpr auto kLongestCancel = std::chrono::seconds (10);

int countThreads()
{
    const std::filesystem::directory_iterator tasks ("/proc/self/task");
    return (int) std::distance (std::filesystem::begin (tasks), std::filesystem::end (tasks));
}

bool waitUntil (const std::function<bool()>& done, std::chrono::milliseconds timeout)
{
    const auto deadline = Clock::now() + timeout;

    while (! done())
    {
        if (Clock::now() >= deadline)
            return false;

        std::this_thread::sleep_for (std::chrono::milliseconds (1));
    }

    return true;
}

/** Starts a stream to a name of its own, waits until its lookup has reached the nameserver and
    cancels it, as a processor or an editor does when it goes; with `answerMeanwhile`, the lookups
    are answered on another thread at the same moment. Raises `longest` to the time from the cancel
    until the stream's thread had returned, when that was longer. False when something took too long.
*/
bool cancelDuringLookup (vorn::test::HeldNameLookups& lookups, int index, bool answerMeanwhile, Clock::duration& longest)
{
    std::atomic<bool> cancelled { false };
    const auto url = juce::URL ("http://stress-" + juce::String (index) + ".held-lookup.test/");
    vorn::streams::CancellableWebStream stream (url, false, {}, cancelled);

    const auto queriesBefore = lookups.queriesReceived();
    std::thread connecting ([&stream]
                            { stream.connect(); });

    if (! waitUntil ([&]
                     { return lookups.queriesReceived() > queriesBefore; },
                     std::chrono::seconds (10)))
    {
        std::cerr << "cancel " << index << ": the lookup never reached the nameserver" << std::endl;
        cancelled = true;
        vorn::streams::cancelStreamsOf (cancelled);
        connecting.join();
        return false;
    }

    // A lookup may ask for more than one record: let its other queries arrive before the next one.
    std::this_thread::sleep_for (std::chrono::milliseconds (5));

    std::thread answering;

    if (answerMeanwhile)
        answering = std::thread ([&lookups]
                                 { lookups.release(); });

    const auto start = Clock::now();
    cancelled = true;
    vorn::streams::cancelStreamsOf (cancelled);
    connecting.join();
    const auto took = Clock::now() - start;
    longest = std::max (longest, took);

    if (answering.joinable())
        answering.join();

    if (took > kLongestCancel)
    {
        std::cerr << "cancel " << index << " took " << std::chrono::duration<double> (took).count() << " s" << std::endl;
        return false;
    }

    return true;
}
} // namespace

int main (int argc, char** argv)
{
    const int total = argc > 1 ? std::atoi (argv[1]) : 1000;
    const int heldAtOnce = argc > 2 ? std::atoi (argv[2]) : 2;
    const auto threadsAtStart = countThreads();
    const auto start = Clock::now();
    Clock::duration longest {};
    bool allWell = true;

    for (int done = 0; done < total;)
    {
        vorn::test::HeldNameLookups lookups (std::chrono::minutes (2));

        if (! lookups.isReady())
        {
            std::cout << "lookup_cancel_stress: skipped, no name lookups that hang here: " << lookups.whyNotReady() << std::endl;
            return 77;
        }

        for (int i = 0; i < heldAtOnce && done < total; ++i, ++done)
            allWell = cancelDuringLookup (lookups, done, i == heldAtOnce - 1 || done == total - 1, longest) && allWell;
    }

    // Every lookup thread left behind has been answered: each ends once it has cleaned up.
    if (! waitUntil ([&]
                     { return countThreads() <= threadsAtStart; },
                     std::chrono::seconds (60)))
    {
        std::cerr << "lookup threads still running: " << countThreads() - threadsAtStart << std::endl;
        allWell = false;
    }

    const auto seconds = [] (Clock::duration d)
    { return std::chrono::duration<double> (d).count(); };
    std::cout << "lookup_cancel_stress: " << total << " cancels during held lookups in " << seconds (Clock::now() - start)
              << " s; the longest took " << seconds (longest) << " s" << (allWell ? "" : "; FAILED") << std::endl;
    return allWell ? 0 : 1;
}
