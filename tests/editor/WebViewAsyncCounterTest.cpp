#include "editor/WebViewAsyncCounter.h"
#include "tests/support/MessageLoop.h"

#include <juce_events/juce_events.h>

#include <gtest/gtest.h>

#include <functional>

TEST (WebViewAsyncCounter, CountsAPostedJobOnceHoweverOftenItIsCopied)
{
    auto& inFlight = vorn::editor::webViewAsyncCallsInFlight();
    const auto before = inFlight.load();

    {
        std::function<void()> job = [token = WebViewAsyncCounter::make()] {};
        EXPECT_EQ (inFlight.load(), before + 1);

        auto copy = job;
        auto another = copy;
        EXPECT_EQ (inFlight.load(), before + 1);

        job = nullptr;
        copy = nullptr;
        EXPECT_EQ (inFlight.load(), before + 1);
    }

    EXPECT_EQ (inFlight.load(), before);
}

TEST (WebViewAsyncCounter, APostedJobIsUncountedOnceItHasRun)
{
    auto& inFlight = vorn::editor::webViewAsyncCallsInFlight();
    const auto before = inFlight.load();
    auto ran = false;

    juce::MessageManager::callAsync ([token = WebViewAsyncCounter::make(), &ran]
                                     { ran = true; });
    EXPECT_EQ (inFlight.load(), before + 1);

    vorn::test::dispatchPostedJobs();

    EXPECT_TRUE (ran);
    EXPECT_EQ (inFlight.load(), before);
}
