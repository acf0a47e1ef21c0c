/*
 * Wraps a native function's completion so that, when it is first called, route decides whether the
 * answer is passed on, replaced by the refusal, or dropped.
 */
#include "editor/AnswerOnce.h"

#include <memory>

juce::WebBrowserComponent::NativeFunctionCompletion answerOnce (juce::WebBrowserComponent::NativeFunctionCompletion completion,
                                                                juce::var (*refusal)(),
                                                                std::function<AnswerRoute()> route)
{
    return [answered = std::make_shared<bool> (false), completion = std::move (completion), refusal, route = std::move (route)] (juce::var answer)
    {
        // The flag is shared by every copy of the lambda, so any later call through any copy
        // returns here.
        if (std::exchange (*answered, true))
            return;

        switch (route())
        {
            case AnswerRoute::toThePage:
                completion (std::move (answer));
                break;

            case AnswerRoute::refusalOnly:
                completion (refusal());
                break;

            case AnswerRoute::nowhere:
                break;
        }
    };
}
