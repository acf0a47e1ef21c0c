// Cache downloads whose TLS handshake never ends: the server accepts the connection and never says a
// word. A cancel must end the download's wait at once.

#include "CacheTest.h"

#include "ProductConstants.h"
#include "editor/CacheDownloadTask.h"
#include "editor/CacheFunctions.h"
#include "editor/DownloadRegistry.h"
#include "tests/support/UnansweringServer.h"

#include <iostream>

namespace
{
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
