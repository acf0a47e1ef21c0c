// Loads of the web UI's page in the editor of the built VST3 plug-in, in a host under X (Xvfb in CI).
// A load that fails, or that a newer load replaces, must not leave the engine's error page in the
// window while the web UI answers the editor's health probe; a page that shows is left alone. The
// page is the test web UI of the dev server, served in-process; the plug-in's web view runs JUCE's
// embedded helper program, a child of this program.

#include "EndToEndSupport.h"
#include "PageDriver.h"
#include "tests/host/support/EditorHostFixture.h"
#include "tests/host/support/EditorHostProcess.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <set>
#include <sys/ioctl.h>
#include <thread>
#include <unistd.h>

namespace
{
using namespace brindlewave::host;
using namespace vorn::e2e;

// X readied for the editors before anything opens the display.
const bool processPrepared = prepareProcessForEditors();

constexpr int kLoadTimeoutMs = 60000;

// The editor probes a healthy web UI every 10 s.
constexpr int kHealthyProbesMs = 30000;

/** What the links in /proc/<process>/fd name: "pipe:[inode]", "socket:[inode]", paths. */
std::set<juce::String> openFilesOf (const juce::String& process)
{
    std::set<juce::String> files;

    for (const auto& entry : juce::RangedDirectoryIterator (juce::File ("/proc/" + process + "/fd"), false, "*", juce::File::findFilesAndDirectories))
        files.insert (entry.getFile().getLinkedTarget().getFileName());

    return files;
}

/** Bytes that this process has written into the pipes it shares with `child` and that the child has
    not read yet: while the child is stopped, what has been sent to it since.
*/
int bytesWaitingForChild (int child)
{
    const auto childFiles = openFilesOf (juce::String (child));
    int waiting = 0;

    for (const auto& entry : juce::RangedDirectoryIterator (juce::File ("/proc/self/fd"), false, "*", juce::File::findFilesAndDirectories))
    {
        const auto target = entry.getFile().getLinkedTarget().getFileName();
        int pending = 0;

        if (target.startsWith ("pipe:") && childFiles.count (target) > 0
            && ioctl (entry.getFile().getFileName().getIntValue(), FIONREAD, &pending) == 0)
            waiting += pending;
    }

    return waiting;
}

class PageLoadsInHost : public EditorHostFixture
{
protected:
    /** Opens the editor in a window of its own and dispatches messages only until its web view's
        helper process has started; the helper's process id, or 0.
    */
    int openEditor()
    {
        const auto childrenBefore = livingChildren ((int) getpid());
        openedAtMs = juce::Time::currentTimeMillis();
        editor.reset (plugin->createEditorIfNeeded());

        if (editor == nullptr)
            return 0;

        editor->addToDesktop (0);
        editor->setVisible (true);

        int helper = 0;
        driver.waitUntil ([&]
                          {
                              for (const auto child : livingChildren ((int) getpid()))
                                  if (std::find (childrenBefore.begin(), childrenBefore.end(), child) == childrenBefore.end())
                                      helper = child;

                              return helper != 0; },
                          kLoadTimeoutMs);
        return helper;
    }

    /** Opens the editor and waits until the page it loaded itself shows, holding the probe's
        answers meanwhile so that the probe's load cannot replace that first one; they stay held.
    */
    bool openEditorAndWaitForItsOwnLoad()
    {
        webUi.holdAnswersTo ("/health", true);
        return openEditor() != 0 && driver.waitForLoadCount (1, kLoadTimeoutMs).has_value();
    }

    /** Lets the answers of the probe go as soon as the probe asks anew, so that the answer that
        counts reaches a probe that has only just asked: a probe gives up on an answer held for 3 s,
        and the probe timer keeps ticking while a probe is out, so a tick that comes between a
        probe's end and its result starts another probe at once.
    */
    void letTheNextProbeAnswerGo()
    {
        const auto heldBefore = webUi.getHeldRequestCount ("/health");
        driver.waitUntil ([&]
                          { return webUi.getHeldRequestCount ("/health") > heldBefore; },
                          kLoadTimeoutMs);
        webUi.holdAnswersTo ("/health", false);
    }

    /** True when `load` began before the answer to the `nth` probe asked from `sinceMs` on, or that
        probe has not been answered yet. Probes asked earlier do not count, whenever they were
        answered.
    */
    bool beganBeforeProbeAskedSince (const PageDriver::Load& load, juce::int64 sinceMs, int nth) const
    {
        const auto probedAtMs = webUi.getAnswerToHealthRequestSince (sinceMs, nth);
        return probedAtMs == 0 || load.navigationStartMs < (double) probedAtMs;
    }
};
} // namespace

//==============================================================================
TEST_F (PageLoadsInHost, APageThatShowsIsLoadedOnlyByTheEditorAndItsFirstProbe)
{
    ASSERT_TRUE (openEditorAndWaitForItsOwnLoad());
    letTheNextProbeAnswerGo();

    const auto page = driver.waitForLoadAfterFirstProbe (openedAtMs, kLoadTimeoutMs);
    ASSERT_TRUE (page.has_value());

    driver.pause (kHealthyProbesMs);

    EXPECT_GE (webUi.getHealthRequestCount(), 3);
    EXPECT_EQ (webUi.getUnhealthyAnswerCount(), 0);
    EXPECT_EQ (webUi.getPageRequestCount(), 2);
    EXPECT_EQ (driver.loads().size(), 2u);
    EXPECT_TRUE (driver.call (*page, "getBuildVersion").value.toString().startsWith ("174.0.0+"));
}

TEST_F (PageLoadsInHost, APageLoadWhoseConnectionIsResetIsBackByTheNextHealthyProbe)
{
    // The load of the first healthy probe is cut off, as by a proxy that drops the connection: the
    // engine's error page replaces the page while the web UI stays healthy.
    ASSERT_TRUE (openEditorAndWaitForItsOwnLoad());
    webUi.resetNextPageLoad();
    letTheNextProbeAnswerGo();

    ASSERT_TRUE (driver.waitUntil ([this]
                                   { return webUi.getResetPageLoadCount() > 0; },
                                   kLoadTimeoutMs))
        << "no probe loaded the page";
    const auto resetAtMs = webUi.getLastResetPageLoadMs();

    const auto back = driver.waitForLoadAfterProbeAskedSince (resetAtMs, kLoadTimeoutMs);
    ASSERT_EQ (webUi.getResetPageLoadCount(), 1);
    ASSERT_TRUE (back.has_value()) << "the error page stayed in the window (" << webUi.getPageRequestCount() << " page requests, "
                                   << driver.loads().size() << " loads reported)";
    EXPECT_TRUE (beganBeforeProbeAskedSince (*back, resetAtMs, 2)) << "the page came back only after a later probe";
    EXPECT_TRUE (driver.call (*back, "getBuildVersion").value.toString().startsWith ("174.0.0+"));
}

TEST_F (PageLoadsInHost, AFirstLoadThatTheProbesLoadInterruptsLeavesNoErrorPage)
{
    // On a busy machine the helper can still be deciding on the editor's first load when the first
    // probe's load reaches it, and WebKit then ends the first load as interrupted by a policy
    // change. Made to happen every time: the web UI holds the first load's answer until the probe
    // has asked, the helper is stopped while that answer comes in (WebKit asks the helper's
    // decision on it) and while the editor sends the probe's load, then let go.
    webUi.holdAnswersTo ("/", true);
    webUi.holdAnswersTo ("/health", true);

    const auto helper = openEditor();
    ASSERT_NE (helper, 0);
    ASSERT_TRUE (driver.waitUntil ([this]
                                   { return webUi.getHeldRequestCount ("/") > 0 && webUi.getHeldRequestCount ("/health") > 0; },
                                   kLoadTimeoutMs))
        << "requests held: " << webUi.getHeldRequestCount ("/") << " of the page, " << webUi.getHeldRequestCount ("/health") << " of the probe";

    ASSERT_EQ (kill (helper, SIGSTOP), 0);
    const auto sentBefore = bytesWaitingForChild (helper);

    webUi.holdAnswersTo ("/", false);
    std::this_thread::sleep_for (std::chrono::milliseconds (500));
    webUi.holdAnswersTo ("/health", false);

    const auto probesLoadSent = driver.waitUntil ([&]
                                                  { return bytesWaitingForChild (helper) > sentBefore; },
                                                  kLoadTimeoutMs);
    ASSERT_EQ (kill (helper, SIGCONT), 0);
    ASSERT_TRUE (probesLoadSent) << "the editor sent the helper nothing after the probe's answer";

    const auto page = driver.waitForLoadAfterFirstProbe (openedAtMs, kLoadTimeoutMs);
    ASSERT_TRUE (page.has_value()) << "the error page stayed in the window";
    EXPECT_EQ (webUi.getPageRequestCount(), 2) << "the error page showed until a later probe loaded the page again";
    EXPECT_TRUE (driver.call (*page, "getBuildVersion").value.toString().startsWith ("174.0.0+"));
}
