/*
 * Checks answerOnce, which wraps a page's completion so that only the first call through the
 * wrapper or any copy of it counts. The route returned at the moment of that first call decides
 * what reaches the page: the answer itself, the refusal, or nothing.
 */
#include "editor/AnswerOnce.h"

#include <gtest/gtest.h>

namespace
{
// The refusal handed to answerOnce; its text shows in `received` when the refusal, not the answer,
// reached the page.
juce::var refusal() { return "refused"; }

/** What reached the page through the wrapped completion, one entry per call. */
struct PageSide
{
    juce::StringArray received;

    juce::WebBrowserComponent::NativeFunctionCompletion completion()
    {
        // Captures `this`, so the PageSide must outlive every wrapper built on this completion, as
        // it does within each test.
        return [this] (juce::var answer)
        { received.add (answer.toString()); };
    }
};
} // namespace

TEST (AnswerOnce, OnlyTheFirstAnswerReachesThePage)
{
    PageSide page;
    const auto answer = answerOnce (page.completion(), refusal, []
                                    { return AnswerRoute::toThePage; });

    answer ("first");
    answer ("second");
    // A copy shares the wrapper's answered state, so "third" is dropped just like "second".
    auto copy = answer;
    copy ("third");

    EXPECT_EQ (page.received, juce::StringArray ("first"));
}

TEST (AnswerOnce, TheRouteAtTheTimeOfTheAnswerDecides)
{
    struct Case
    {
        AnswerRoute routeWhenAnswered;
        juce::StringArray received;
    };

    for (const auto& c : std::initializer_list<Case> {
             { AnswerRoute::toThePage, juce::StringArray ("the answer") },
             { AnswerRoute::refusalOnly, juce::StringArray ("refused") },
             { AnswerRoute::nowhere, juce::StringArray() },
         })
    {
        // The web UI's page asked; by the time the answer is due, the route may have changed.
        auto route = AnswerRoute::toThePage;
        PageSide page;
        const auto answer = answerOnce (page.completion(), refusal, [&route]
                                        { return route; });

        // The route changes only after the wrapper is built and before the first answer; setting
        // it back to toThePage afterwards must not let "a second answer" through, so the nowhere
        // case ends with nothing received.
        route = c.routeWhenAnswered;
        answer ("the answer");
        route = AnswerRoute::toThePage;
        answer ("a second answer");

        EXPECT_EQ (page.received, c.received) << (int) c.routeWhenAnswered;
    }
}
