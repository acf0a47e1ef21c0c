// Cache downloads whose TLS handshake never ends: the server accepts the connection and never says a
// word. A cancel must end the download's wait at once, whether the last editor closes or the program
// ends; and the program's end must stay clean, with no download thread left in libcurl while the
// program's statics go.

#include "CacheTest.h"

#include "ProductConstants.h"
#include "editor/CacheDownloadTask.h"
#include "editor/CacheFunctions.h"
#include "editor/DownloadRegistry.h"
#include "tests/support/TempFolder.h"
#include "tests/support/UnansweringServer.h"

#include <csignal>
#include <fcntl.h>
#include <iostream>
#include <optional>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>

extern char** environ;

namespace
{
/** How a program ended: its exit status (128 + n when signal n ended it) and when, on JUCE's
    high-resolution millisecond counter.
*/
struct Ending
{
    int status;
    double atMs;
};

/** Runs the program of `args` to its end, its output going to `output`; nothing when it could not
    start or did not end within 30 s (it is killed then).
*/
std::optional<Ending> runToTheEnd (std::vector<std::string> args, const juce::File& output)
{
    std::vector<char*> argv;

    for (auto& arg : args)
        argv.push_back (arg.data());

    argv.push_back (nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init (&actions);
    posix_spawn_file_actions_addopen (&actions, 1, output.getFullPathName().toRawUTF8(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_adddup2 (&actions, 1, 2);

    pid_t pid = 0;
    const auto started = posix_spawn (&pid, argv[0], &actions, nullptr, argv.data(), environ) == 0;
    posix_spawn_file_actions_destroy (&actions);

    if (! started)
        return std::nullopt;

    const auto deadline = juce::Time::getMillisecondCounterHiRes() + 30000.0;

    for (;;)
    {
        int status = 0;

        if (::waitpid (pid, &status, WNOHANG) == pid)
            return Ending { WIFEXITED (status) ? WEXITSTATUS (status) : 128 + WTERMSIG (status), juce::Time::getMillisecondCounterHiRes() };

        if (juce::Time::getMillisecondCounterHiRes() > deadline)
        {
            ::kill (pid, SIGKILL);
            ::waitpid (pid, &status, 0);
            return std::nullopt;
        }

        std::this_thread::sleep_for (std::chrono::milliseconds (1));
    }
}

// How long the handshake has been waiting when the downloads are cancelled.
constexpr int kIntoTheWaitMs = 500;

// However the network behaves, a cancelled download's thread ends within this bound.
constexpr int kPromptMs = 2000;
} // namespace

TEST_F (CacheTest, ClosingTheLastEditorEndsADownloadStalledInItsHandshake)
{
    vorn::test::UnansweringServer silent;
    const auto url = "https://" + juce::String (brindlewave::kCdnHost) + ":" + juce::String (silent.port()) + "/stalled";

    int editor = 0;
    vorn::bridge::downloadsEditorOpened (&editor);
    const auto stalled = download (url, "stalled.mp3", &editor);
    ASSERT_TRUE (runUntil ([&]
                           { return silent.connectionsAccepted() == 1; }));
    runFor (kIntoTheWaitMs);

    const auto closeStart = juce::Time::getMillisecondCounterHiRes();
    vorn::bridge::downloadsEditorClosed (&editor);
    const auto closeMs = juce::Time::getMillisecondCounterHiRes() - closeStart;

    const bool ended = runUntil ([]
                                 { return vorn::cache::CacheDownloadTask::getNumRunningThreads() == 0; },
                                 kPromptMs);
    const auto endMs = juce::Time::getMillisecondCounterHiRes() - closeStart;
    std::cout << "[ MEASURE  ] closing the last editor during a stalled TLS handshake: " << closeMs
              << " ms; the download's thread ended " << endMs << " ms after the close began" << std::endl;

    EXPECT_LT (closeMs, (double) kPromptMs);
    EXPECT_TRUE (ended) << "the download's thread still waits for the handshake";
    EXPECT_TRUE (runUntil ([&]
                           { return silent.openConnections() == 0; },
                           kPromptMs))
        << "the connection is still open";
    EXPECT_EQ (silent.connectionsAccepted(), 1) << "no second attempt";
    EXPECT_EQ (vorn::cache::DownloadRegistry::instance().numRunning(), 0u);
    EXPECT_EQ (stalled->count, 0) << "the closed editor's page is gone: nothing answers it";
    EXPECT_FALSE (cacheFile ("stalled.mp3").exists());
    EXPECT_EQ (partFolder().getNumberOfChildFiles (juce::File::findFiles), 0);
}

// The program ends while its downloads wait for their handshakes: its end cancels them and waits
// for their threads, which must end at once and cleanly. (That wait gives up after 2.5 s, leaving
// the threads in libcurl while the program's statics go.)
TEST (CacheDownloadsAtExit, TheProgramEndsPromptlyAndCleanlyWhileDownloadsStallInTheirHandshakes)
{
    constexpr int kDownloads = 3;
    vorn::test::UnansweringServer silent;
    const vorn::test::TempFolder folder;
    const auto output = folder.child ("output.txt");

    const auto ended = runToTheEnd ({ BRINDLEWAVE_DOWNLOADS_LEFT_AT_EXIT,
                                      "https://127.0.0.1:" + std::to_string (silent.port()) + "/stalled",
                                      std::to_string (kDownloads),
                                      folder.child ("parts").getFullPathName().toStdString(),
                                      std::to_string (kIntoTheWaitMs) },
                                    output);
    ASSERT_TRUE (ended.has_value()) << "the program did not end";

    const auto text = output.loadFileAsString();
    const auto endingLine = text.fromFirstOccurrenceOf ("ending at ", false, false);
    ASSERT_TRUE (endingLine.isNotEmpty()) << text;
    const auto exitMs = ended->atMs - endingLine.getDoubleValue();
    std::cout << "[ MEASURE  ] the program's end with " << kDownloads << " downloads stalled in their handshakes: " << exitMs << " ms" << std::endl;

    EXPECT_EQ (ended->status, 0) << text;
    EXPECT_LT (exitMs, 1500.0) << "the wait at the program's end ran out";
    EXPECT_EQ (silent.connectionsAccepted(), kDownloads) << "every download was waiting for its handshake";
    EXPECT_FALSE (folder.child ("parts").exists());
}
