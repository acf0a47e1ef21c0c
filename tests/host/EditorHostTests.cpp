// The editor of the built VST3 plug-in in a host, under X (Xvfb in CI): the plug-in's web view runs
// JUCE's embedded helper program here, which the Standalone program does not. The page is the test
// web UI of the dev server, served in-process; this program's message thread is the plug-in's.

#include "EndToEndSupport.h"
#include "PageDriver.h"
#include "StandaloneState.h"
#include "tests/host/support/EditorHostFixture.h"
#include "tests/host/support/EditorHostProcess.h"
#include "tests/host/support/PluginHost.h"
#include "tests/host/support/TestSignals.h"
#include "tests/support/ClosedPort.h"
#include "tests/support/MessageThreadBeat.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <csignal>
#include <cstdlib>
#include <functional>
#include <iostream>
#include <pthread.h>
#include <thread>
#include <unistd.h>

namespace
{
using namespace brindlewave::host;
using namespace vorn::e2e;

const bool processPrepared = prepareProcessForEditors();

constexpr auto kRestoredInstanceId = "5e1f0c2a-7b3d-4c8e-9a6f-0d4b2e8c1a7f";
constexpr int kLoadTimeoutMs = 60000;
constexpr int kOpenCloseCycles = 20;

// The largest workspace text the plug-in keeps, in UTF-8 bytes, and what it is made of in the tests
// of large answers: each of these characters is escaped again at every step on the way to the page
// and back (in the answer's JSON, in the script that hands it over, in the message to the web
// view's process).
constexpr int kWorkspaceBoundBytes = 262144;
constexpr auto kQuoteAndBackslash = "\"\\";
constexpr int kLargeCallTimeoutMs = 30000;

// A call that holds the message thread for as long as a second stands out from the beat of a timer
// there; the fault it guards against held it for many seconds.
constexpr double kLongestBeatGapMs = 1000.0;

// The editor's destructor blocks for at most 120 ms of dispatch and 30 x 50 ms of waiting; JUCE's web
// view then ends its helper (up to 1.5 s before it insists). Generous on top for a loaded machine.
constexpr double kCloseBoundMs = 120 + 30 * 50 + 1500 + 2500;

/** Host audio: blocks of a test signal through the plug-in on a thread of its own, as a host's audio
    thread would, until stopped.
*/
class AudioThread
{
public:
    explicit AudioThread (juce::AudioProcessor& processorToDrive)
        : processor (processorToDrive), thread ([this]
                                                { run(); })
    {
    }

    ~AudioThread()
    {
        running = false;
        thread.join();
    }

    int blocksProcessed() const { return blocks.load(); }

private:
    void run()
    {
        juce::int64 seed = 1;

        while (running)
        {
            auto buffer = noiseWithNonFiniteSamples (2, 512, seed++);
            processBlock (processor, buffer);
            ++blocks;
            std::this_thread::sleep_for (std::chrono::milliseconds (5));
        }
    }

    juce::AudioProcessor& processor;
    std::atomic<bool> running { true };
    std::atomic<int> blocks { 0 };
    std::thread thread;
};

/** Signals the thread that makes it, every millisecond, from a thread of its own, for as long as it
    exists; the handler does nothing. A host's main thread can take signals (a child process that
    ends, a timer of the host's own), and each cuts short a system call that is waiting there.
*/
class SignalsToThisThread
{
public:
    SignalsToThisThread()
    {
        struct sigaction action = {};
        action.sa_handler = [] (int) {};
        action.sa_flags = SA_RESTART;
        sigemptyset (&action.sa_mask);
        sigaction (SIGUSR2, &action, &previousAction);

        sender = std::thread ([this, target = pthread_self()]
                              {
                                  while (! stopped)
                                  {
                                      pthread_kill (target, SIGUSR2);
                                      ++sent;
                                      std::this_thread::sleep_for (std::chrono::milliseconds (1));
                                  } });
    }

    ~SignalsToThisThread()
    {
        stopped = true;
        sender.join();
        sigaction (SIGUSR2, &previousAction, nullptr);
    }

    int count() const { return sent.load(); }

private:
    struct sigaction previousAction = {};
    std::atomic<bool> stopped { false };
    std::atomic<int> sent { 0 };
    std::thread sender;
};

class EditorInHost : public EditorHostFixture
{
protected:
    /** Opens the editor in a window of its own; the time until its page has first loaded, or -1. */
    double openEditorAndWaitForPage()
    {
        const auto loadsBefore = driver.loads().size();
        openedAtMs = juce::Time::currentTimeMillis();

        editor.reset (plugin->createEditorIfNeeded());

        if (editor == nullptr)
            return -1.0;

        editor->addToDesktop (0);
        editor->setVisible (true);

        const auto load = driver.waitForLoadCount (loadsBefore + 1, kLoadTimeoutMs);
        if (! load.has_value())
            return -1.0;

        page = load;
        return (double) (load->reportedAtMs - openedAtMs);
    }

    /** Opens the editor and waits for the page that stays: the first healthy probe loads it again. */
    bool openEditorAndWaitForSettledPage()
    {
        if (openEditorAndWaitForPage() < 0.0)
            return false;

        page = driver.waitForLoadAfterFirstProbe (openedAtMs, kLoadTimeoutMs);
        return page.has_value();
    }

    /** Restores a state with this instance id, as a host does when it loads a project. */
    void restoreInstanceId (const char* instanceId)
    {
        vorn::devserver::StandaloneState state;
        state.instanceId = instanceId;
        const auto bytes = hostStateHolding (vorn::devserver::serialiseState (state));
        plugin->setStateInformation (bytes.getData(), (int) bytes.getSize());
    }

    /** Runs `job` on a thread of its own while this thread goes on serving messages: JUCE's hosting
        takes the message manager's lock around a plug-in's state calls.
    */
    static void runOnAnotherThreadWhileDispatching (const std::function<void()>& job)
    {
        std::atomic<bool> finished { false };
        std::thread thread ([&]
                            {
                                job();
                                finished = true; });

        while (! finished)
            dispatchMessages();

        thread.join();
    }

    /** Has the page save the largest workspace text kept, 262,144 bytes of quotes and backslashes;
        the page's answer.
    */
    PageDriver::Answer saveLargestWorkspaceOfQuotesAndBackslashes() const
    {
        return driver.call (*page, "saveWorkspaceState", { PageDriver::repeated (kQuoteAndBackslash, kWorkspaceBoundBytes / 2) }, kLargeCallTimeoutMs);
    }

    /** The page received that text, whole. */
    static void expectLargestWorkspaceOfQuotesAndBackslashes (const PageDriver::Answer& answer)
    {
        ASSERT_FALSE (answer.timedOut);
        ASSERT_EQ (answer.kind, "string");

        const auto received = answer.value.toString();
        EXPECT_TRUE (received == juce::String::repeatedString (kQuoteAndBackslash, kWorkspaceBoundBytes / 2))
            << "the text came back as " << received.getNumBytesAsUTF8() << " bytes, "
            << received.length() - received.removeCharacters (kQuoteAndBackslash).length() << " of them quotes or backslashes";
    }

    /** Closes the editor; how long that took. */
    double closeEditor()
    {
        const auto started = juce::Time::getMillisecondCounterHiRes();
        editor.reset();
        return juce::Time::getMillisecondCounterHiRes() - started;
    }

    std::optional<PageDriver::Load> page;
};
} // namespace

//==============================================================================
TEST_F (EditorInHost, ShowsThePageAndAnswersItsCalls)
{
    // Each load stays open a while, so that the page's first call comes before its load has finished.
    webUi.setPageLoadHoldMs (1000);
    ASSERT_GE (openEditorAndWaitForPage(), 0.0) << "the page never loaded in the plug-in's editor";
    EXPECT_EQ (page->earlyAnswer.kind, "string") << "the page the editor loaded first was refused while it loaded";

    page = driver.waitForLoadAfterFirstProbe (openedAtMs, kLoadTimeoutMs);
    ASSERT_TRUE (page.has_value());

    EXPECT_TRUE (page->href.startsWith (webUi.getBaseUrl() + "/?brindlewaveHost=juce&projectId="));
    EXPECT_TRUE (page->projectId.containsOnly ("0123456789abcdef-"));
    EXPECT_FALSE (page->projectId.isEmpty());
    EXPECT_EQ (page->functions.size(), 25);

    const auto version = driver.call (*page, "getBuildVersion");
    ASSERT_FALSE (version.timedOut);
    EXPECT_TRUE (version.value.toString().startsWith ("174.0.0+"));
    EXPECT_EQ (driver.call (*page, "getAuthState").json(), R"({"loggedIn": false, "username": ""})");
    EXPECT_EQ (page->earlyAnswer.kind, "string") << "the page the first probe loaded was refused while it loaded";
}

TEST_F (EditorInHost, ServesThePageItLoadsFirstWhileThatPageLoads)
{
    // No probe reloads the page here; its load stays open while it makes its first call.
    webUi.setHealthy (false);
    webUi.setPageLoadHoldMs (1000);

    ASSERT_GE (openEditorAndWaitForPage(), 0.0);
    EXPECT_EQ (page->earlyAnswer.kind, "string") << page->earlyAnswer.json();
}

TEST_F (EditorInHost, ReloadsThePageWhenAStateWithAnotherInstanceIdIsRestored)
{
    // Once the first healthy probe has loaded the page again, only the watcher reloads it.
    ASSERT_TRUE (openEditorAndWaitForSettledPage());
    const auto loadsBefore = driver.loads().size();

    restoreInstanceId (kRestoredInstanceId);

    const auto reloaded = driver.waitForLoadCount (loadsBefore + 1, kLoadTimeoutMs);
    ASSERT_TRUE (reloaded.has_value());
    EXPECT_EQ (reloaded->projectId, kRestoredInstanceId);
    EXPECT_EQ (reloaded->href, webUi.getBaseUrl() + "/?brindlewaveHost=juce&projectId=" + kRestoredInstanceId);

    // The same id again reloads nothing.
    restoreInstanceId (kRestoredInstanceId);
    driver.pause (2000);
    EXPECT_EQ (driver.loads().size(), loadsBefore + 1);
}

TEST_F (EditorInHost, ServesItsOwnPageLoadedOverTheErrorPageFromTheStart)
{
    ASSERT_TRUE (openEditorAndWaitForSettledPage());

    // A page that cannot be reached leaves JUCE's plain-text error page showing, which runs no script.
    const vorn::test::ClosedPort nobodyListens;
    const auto navigatedAtMs = juce::Time::currentTimeMillis();
    ASSERT_TRUE (driver.navigate (*page, nobodyListens.url()));

    // The next healthy probe that finds it there loads the page over it, and the page's calls are
    // served while it is still loading.
    webUi.setPageLoadHoldMs (1500);
    page = driver.waitForLoadAfterProbe (navigatedAtMs, 1, kLoadTimeoutMs);
    ASSERT_TRUE (page.has_value()) << "the error page stayed in the window";
    EXPECT_TRUE (page->href.startsWith (webUi.getBaseUrl() + "/?brindlewaveHost=juce&projectId="));
    EXPECT_EQ (page->earlyAnswer.kind, "string") << page->earlyAnswer.json();
}

TEST_F (EditorInHost, SavesAndRestoresStateOnAnotherThreadWhileTheEditorIsOpenAndAudioRuns)
{
    // As a host's validator does: the state saved and restored from a thread of its own while the
    // editor shows and audio runs, then a project with another instance id restored from there.
    // JUCE's debug build prints its warnings about state calls off the message thread meanwhile.
    ASSERT_TRUE (openEditorAndWaitForSettledPage());
    const AudioThread audio (*plugin);

    juce::MemoryBlock lastSaved;
    runOnAnotherThreadWhileDispatching ([&]
                                        {
                                            for (int round = 0; round < 100; ++round)
                                            {
                                                juce::MemoryBlock saved;
                                                plugin->getStateInformation (saved);
                                                plugin->setStateInformation (saved.getData(), (int) saved.getSize());
                                                lastSaved = saved;
                                            } });

    EXPECT_GT (lastSaved.getSize(), 0u);

    // The same state restored 100 times reloads nothing; the page still answers.
    EXPECT_EQ (driver.call (*page, "setStripVisible", { true }).json(), "true");

    const auto loadsBefore = driver.loads().size();
    runOnAnotherThreadWhileDispatching ([this]
                                        { restoreInstanceId (kRestoredInstanceId); });

    const auto reloaded = driver.waitForLoadCount (loadsBefore + 1, kLoadTimeoutMs);
    ASSERT_TRUE (reloaded.has_value());
    EXPECT_EQ (reloaded->projectId, kRestoredInstanceId);
    EXPECT_TRUE (driver.call (*reloaded, "getBuildVersion").value.toString().startsWith ("174.0.0+"));
}

TEST_F (EditorInHost, OpensAndClosesTwentyTimesWhileAudioRuns)
{
    // An unhealthy web UI keeps the first probe from loading the page again in the middle of a call.
    webUi.setHealthy (false);
    std::vector<double> openTimes, closeTimes;

    {
        const AudioThread audio (*plugin);

        for (int cycle = 0; cycle < kOpenCloseCycles; ++cycle)
        {
            SCOPED_TRACE ("cycle " + std::to_string (cycle));

            const auto openMs = openEditorAndWaitForPage();
            ASSERT_GE (openMs, 0.0) << "the page never loaded";
            openTimes.push_back (openMs);

            EXPECT_EQ (driver.call (*page, "setStripVisible", { true }).json(), "true");

            const auto closeMs = closeEditor();
            closeTimes.push_back (closeMs);
            EXPECT_LT (closeMs, kCloseBoundMs);
        }

        EXPECT_GT (audio.blocksProcessed(), kOpenCloseCycles);
    }

    reportMeasure ("editor open in the VST3 host (first cycle)", openTimes.front());
    reportMeasure ("editor open in the VST3 host (warm, median)", percentile ({ openTimes.begin() + 1, openTimes.end() }, 0.5));
    reportMeasure ("editor close in the VST3 host (median)", percentile (closeTimes, 0.5));
    reportMeasure ("editor close in the VST3 host (longest)", *std::max_element (closeTimes.begin(), closeTimes.end()));

    // Every helper the editors started has ended.
    for (int i = 0; i < 500 && countLivingChildren ((int) getpid()) > 0; ++i)
        dispatchMessages();

    EXPECT_EQ (countLivingChildren ((int) getpid()), 0);
}

TEST_F (EditorInHost, AnswersAWorkspaceOfQuotesAndBackslashesWholeWhileTheMessageThreadKeepsItsBeat)
{
    ASSERT_TRUE (openEditorAndWaitForSettledPage());

    auto beat = std::make_unique<vorn::test::MessageThreadBeat>();
    const auto saved = saveLargestWorkspaceOfQuotesAndBackslashes();
    const auto gapWhileSaving = beat->longestGapMs();

    beat = std::make_unique<vorn::test::MessageThreadBeat>();
    const auto answer = driver.call (*page, "getWorkspaceState", {}, kLargeCallTimeoutMs);
    const auto gapWhileAnswering = beat->longestGapMs();
    beat.reset();

    reportMeasure ("saveWorkspaceState of 262,144 bytes of quotes and backslashes (round trip)", saved.roundTripMs);
    reportMeasure ("saveWorkspaceState: longest gap in the message thread's beat", gapWhileSaving);
    reportMeasure ("getWorkspaceState of 262,144 bytes of quotes and backslashes (round trip)", answer.roundTripMs);
    reportMeasure ("getWorkspaceState: longest gap in the message thread's beat", gapWhileAnswering);

    EXPECT_EQ (saved.json(), "true");
    expectLargestWorkspaceOfQuotesAndBackslashes (answer);
    EXPECT_LT (gapWhileSaving, kLongestBeatGapMs);
    EXPECT_LT (gapWhileAnswering, kLongestBeatGapMs);
}

TEST_F (EditorInHost, LargeAnswersReachThePageWhileSignalsInterruptTheMessageThread)
{
    // A large answer fills the pipe to the web view's process, and the message thread waits in the
    // write for that process to read; a signal there cut the message short and left the bridge
    // answering nothing from then on.
    ASSERT_TRUE (openEditorAndWaitForSettledPage());
    ASSERT_EQ (saveLargestWorkspaceOfQuotesAndBackslashes().json(), "true");

    {
        const SignalsToThisThread signals;

        for (int round = 0; round < 3; ++round)
        {
            SCOPED_TRACE ("round " + std::to_string (round + 1));
            expectLargestWorkspaceOfQuotesAndBackslashes (driver.call (*page, "getWorkspaceState", {}, kLargeCallTimeoutMs));
        }

        EXPECT_GT (signals.count(), 0);
    }

    EXPECT_TRUE (driver.call (*page, "getBuildVersion").value.toString().startsWith ("174.0.0+"));
}

TEST_F (EditorInHost, TextsThatMustBeEscapedOnTheWayToThePageComeBackExactly)
{
    ASSERT_TRUE (openEditorAndWaitForSettledPage());

    juce::String controlCharacters;
    for (juce::juce_wchar c = 1; c < 32; ++c)
        controlCharacters += juce::String::charToString (c);
    controlCharacters += juce::String::charToString (127);

    const auto utf8 = [] (const char* text)
    { return juce::String::fromUTF8 (text); };
    const juce::String lineAndParagraphSeparators = utf8 ("a\xe2\x80\xa8"
                                                          "b\xe2\x80\xa9"
                                                          "c");
    const juce::String beyondTheBasicPlane = utf8 ("\xf0\x9f\x8e\xb5 \xf0\x9d\x84\x9e \xf4\x8f\xbf\xbd");

    const juce::String texts[] = {
        "\"",
        "\\",
        "'",
        "\\'",
        "'\\",
        "\\\\'",
        "\\\"",
        "''\"\"\\\\",
        // Escapes written out as text stay text.
        "\\u0041 \\n \\x41 \\0 \\' \\u2028",
        // Text that would close the script's string and run, were it not escaped.
        "'); document.title = 'overwritten'; ('",
        "\"}); document.title = 'overwritten'; ({\"",
        "</script><script>document.title = 'overwritten'</script>",
        controlCharacters,
        lineAndParagraphSeparators,
        beyondTheBasicPlane,
        utf8 ("{\"a\": \"b\\\\\"c\", 'd': '\\'', \"\xe2\x80\xa8\": [\"\t\xf0\x9f\x8e\xb5\x01\"]}"),
        "\\" + controlCharacters + "'" + lineAndParagraphSeparators + "\"" + beyondTheBasicPlane + "\\'",
    };

    for (const auto& text : texts)
    {
        SCOPED_TRACE ("text " + juce::JSON::toString (text, true, 0).toStdString());
        EXPECT_EQ (driver.call (*page, "saveWorkspaceState", { text }).json(), "true");

        const auto answer = driver.call (*page, "getWorkspaceState");
        ASSERT_FALSE (answer.timedOut);
        EXPECT_EQ (answer.kind, "string");
        EXPECT_EQ (answer.value.toString(), text);
    }
}

TEST_F (EditorInHost, CallsWithTextsOrNestingTheJsonReaderRefusesAreAnswered)
{
    // The page's message of such a call was once dropped whole and the call never settled. A lone
    // surrogate now reads as U+FFFD; an argument holding a NUL, in a text or a property name, or
    // nested past the reader's bound reaches the function as null, which answers it as it answers
    // any wrong argument.
    ASSERT_TRUE (openEditorAndWaitForSettledPage());
    ASSERT_EQ (driver.call (*page, "saveWorkspaceState", { "kept" }).json(), "true");

    juce::var nested300Deep = juce::Array<juce::var>();
    for (int level = 1; level < 300; ++level)
        nested300Deep = juce::Array<juce::var> { nested300Deep };

    constexpr int nul = 0, highSurrogate = 0xd800;
    const auto keptAfterMending = juce::String::fromUTF8 ("x\xef\xbf\xbdy");

    struct Case
    {
        const char* function;
        juce::Array<juce::var> args;
        const char* expectedJson; // nullptr: any number
        juce::String workspaceAfter; // empty: not looked at
    };

    const Case cases[] = {
        { "getDawBpm", { PageDriver::codeUnits ({ 'a', nul, 'b' }) }, nullptr, {} },
        { "getDawBpm", { PageDriver::codeUnits ({ highSurrogate }) }, nullptr, {} },
        { "getDawBpm", { nested300Deep }, nullptr, {} },
        { "deleteCacheFile", { PageDriver::codeUnits ({ 'n', nul, 'u', 'l', '.', 'w', 'a', 'v' }) }, "false", {} },
        { "saveWorkspaceState", { PageDriver::codeUnits ({ 'a', nul, 'b' }) }, "false", "kept" },
        { "trashCacheFiles", { juce::Array<juce::var> { PageDriver::objectWith (PageDriver::codeUnits ({ 'a', nul }), 1) } }, R"({"token": "", "moved": []})", {} },
        { "setDragResults", { PageDriver::objectWith (PageDriver::codeUnits ({ highSurrogate }), 1), "second" }, "true", {} },
        { "saveWorkspaceState", { PageDriver::codeUnits ({ 'x', highSurrogate, 'y' }) }, "true", keptAfterMending },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.function) + " " + juce::JSON::toString (juce::var (c.args), true, 0).substring (0, 80));

        const auto answer = driver.call (*page, c.function, c.args, 1000);
        ASSERT_FALSE (answer.timedOut) << "no answer within a second";

        if (c.expectedJson == nullptr)
        {
            EXPECT_EQ (answer.kind.toStdString(), "number");
        }
        else
        {
            EXPECT_EQ (answer.json().toStdString(), c.expectedJson);
        }

        if (c.workspaceAfter.isNotEmpty())
        {
            EXPECT_EQ (driver.call (*page, "getWorkspaceState").value.toString(), c.workspaceAfter);
        }
    }
}
