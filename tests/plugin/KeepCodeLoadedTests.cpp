// A library with a thread still running in it is closed by its host: without the pin that ends the
// process, with it the thread finishes. Each case runs in a child process of its own, so that a
// crash is observed rather than suffered and the pin stays in that child.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <dlfcn.h>
#include <thread>
#include <unistd.h>

namespace
{
using PinFunction = void (*)();
using StartFunction = int (*) (int, volatile int*);

/** Loads the library, starts its thread, closes the library, lets the thread go on and exits with 0
    once the thread has finished (1 when it never does). Runs in a child process.
*/
[[noreturn]] void closeTheLibraryUnderItsThread (bool pinned)
{
    auto* library = dlopen (BRINDLEWAVE_LINGERING_THREAD_LIBRARY, RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr)
        std::_Exit (2);

    const auto pin = reinterpret_cast<PinFunction> (dlsym (library, "pinThisLibrary"));
    const auto start = reinterpret_cast<StartFunction> (dlsym (library, "startLingeringThread"));
    if (pin == nullptr || start == nullptr)
        std::_Exit (2);

    if (pinned)
        pin();

    int wake[2];
    static volatile int finished = 0;

    if (pipe (wake) != 0 || start (wake[0], &finished) == 0)
        std::_Exit (2);

    dlclose (library);

    static_cast<void> (write (wake[1], "x", 1));

    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds (10);
    while (finished == 0 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for (std::chrono::milliseconds (5));

    std::_Exit (finished != 0 ? 0 : 1);
}

bool endedBySignal (int status) { return WIFSIGNALED (status); }

class KeepCodeLoaded : public testing::Test
{
protected:
    // Death tests in a freshly started child: this program runs threads of its own (JUCE's).
    void SetUp() override { GTEST_FLAG_SET (death_test_style, "threadsafe"); }
};
} // namespace

TEST_F (KeepCodeLoaded, AThreadLeftInAClosedLibraryEndsTheProcess)
{
    // The fault itself, shown here so that the next case proves something.
    EXPECT_EXIT (closeTheLibraryUnderItsThread (false), endedBySignal, "");
}

TEST_F (KeepCodeLoaded, APinnedLibraryStaysForTheThreadsItLeavesRunning)
{
    EXPECT_EXIT (closeTheLibraryUnderItsThread (true), testing::ExitedWithCode (0), "");
}
