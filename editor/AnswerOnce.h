#pragma once

#include <juce_gui_extra/juce_gui_extra.h>

#include <functional>

/** Where the answer of a native function may go at the moment it is given. */
enum class AnswerRoute
{
    toThePage, ///< the web UI's page shows: it gets the answer
    refusalOnly, ///< a page of another origin shows now: it gets the function's refusal, nothing more
    nowhere ///< the editor and its web view are gone: the completion must not be called
};

/** Wraps the completion of one native call so that it is called at most once, and as `route` says
    when the answer is given, which may be long after the call: a page that has changed since it
    asked never receives what the web UI's page asked for.
*/
juce::WebBrowserComponent::NativeFunctionCompletion answerOnce (juce::WebBrowserComponent::NativeFunctionCompletion completion,
                                                                juce::var (*refusal)(),
                                                                std::function<AnswerRoute()> route);
