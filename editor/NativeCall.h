#pragma once

#include <juce_gui_extra/juce_gui_extra.h>

#include <atomic>
#include <memory>

class VornGeneratorEditor;
class VornGeneratorProcessor;

/** One call of a native function by the page, as its handler sees it.

    The handler calls answer() exactly once, on the message thread: before it returns, or later from
    a job on the message thread. refuse() answers the function's refusal value, the same value the
    page gets when the call is not served at all. Only the first answer counts; one given once the
    editor has gone reaches nobody, and one given while a page of another origin shows reaches that
    page as the refusal.
*/
struct NativeCall
{
    /** Empty once the editor is gone; handlers that must not outlive it test this. */
    juce::Component::SafePointer<VornGeneratorEditor> editor;
    VornGeneratorProcessor& processor;
    const juce::Array<juce::var>& args;
    juce::WebBrowserComponent::NativeFunctionCompletion answer;
    juce::var (*refusal)();

    /** The editor's alive flag, false from the first moment of its destruction: work that answers
        from a job posted by another thread tests it before answering. Empty when there is no editor
        to answer later.
    */
    std::shared_ptr<std::atomic<bool>> editorAlive {};

    void refuse() const { answer (refusal()); }
};

/** The body of a native function. */
using NativeHandler = void (*) (const NativeCall&);
