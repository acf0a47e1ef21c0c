#include "editor/PluginEditor.h"

#include "editor/AnswerOnce.h"
#include "editor/CacheFunctions.h"
#include "editor/EditorSize.h"
#include "editor/WebEngineLibraries.h"
#include "editor/WebUiAddress.h"
#include "editor/WebViewCounters.h"
#include "plugin/PluginProcessor.h"

#include <thread>

namespace
{
void waitUntilDrained (const std::atomic<int>& counter)
{
    for (int step = 0; step < VornGeneratorEditor::kShutdownWaitSteps && counter.load() > 0; ++step)
        std::this_thread::sleep_for (std::chrono::milliseconds (VornGeneratorEditor::kShutdownWaitStepMs));
}

juce::Point<int> sizeForPrimaryDisplay()
{
    if (const auto* display = juce::Desktop::getInstance().getDisplays().getPrimaryDisplay())
        return vorn::editor::initialEditorSize (&display->userArea);

    return vorn::editor::initialEditorSize (nullptr);
}
} // namespace

//==============================================================================
VornGeneratorEditor::VornGeneratorEditor (VornGeneratorProcessor& p)
    : juce::AudioProcessorEditor (p),
      webView (makeWebViewOptions()),
      processorRef (p)
{
    const auto size = sizeForPrimaryDisplay();
    setSize (size.x, size.y);
    setResizable (true, true);
    setResizeLimits (vorn::editor::kMinWidth, vorn::editor::kMinHeight, vorn::editor::kMaxWidth, vorn::editor::kMaxHeight);

    addAndMakeVisible (webView);
    webView.setInterceptsMouseClicks (true, true);
    webView.setWantsKeyboardFocus (true);

    lastInstanceId = copyProcessorInstanceId();
    loadWebUiPage (vorn::webui::webUiUrl(), lastInstanceId);

    retryProbe.startTimer (kProbeIntervalStartMs);
    instanceIdWatcher.startTimer (kInstanceWatchIntervalMs);

    vorn::bridge::downloadsEditorOpened (this);
}

VornGeneratorEditor::~VornGeneratorEditor()
{
    aliveFlag->store (false);

    const auto onMessageThread = juce::MessageManager::existsAndIsCurrentThread();

    // Answers and probe results posted before now are delivered while every member still exists;
    // those that test the alive flag drop themselves.
    if (onMessageThread)
        juce::MessageManager::getInstance()->runDispatchLoopUntil (kShutdownDispatchMs);

    retryProbe.stopTimer();
    instanceIdWatcher.stopTimer();

    // Downloads that another open editor's page still waits for go on; this page's answers are dropped.
    vorn::bridge::downloadsEditorClosed (this);

    waitUntilDrained (vorn::editor::webViewProbesInFlight());

    // Posted answers can only run on the message thread: waiting for them there would only block them.
    if (! onMessageThread)
        waitUntilDrained (vorn::editor::webViewAsyncCallsInFlight());
}

void VornGeneratorEditor::paint (juce::Graphics&) {}

void VornGeneratorEditor::resized() { webView.setBounds (getLocalBounds()); }

//==============================================================================
juce::WebBrowserComponent::Options VornGeneratorEditor::makeWebViewOptions()
{
    vorn::editor::keepWebEngineLoaded();

    auto options = juce::WebBrowserComponent::Options()
                       .withNativeIntegrationEnabled()
                       .withKeepPageLoadedWhenBrowserIsHidden();

    registerNativeFunctions (options);

    // The page and everything it loads come from the web UI host; nothing is served from here.
    return options.withResourceProvider ([] (const juce::String&) -> std::optional<juce::WebBrowserComponent::Resource>
                                         { return std::nullopt; },
                                         vorn::webui::allowedOriginOf (vorn::webui::webUiUrl()));
}

void VornGeneratorEditor::registerNativeFunctions (juce::WebBrowserComponent::Options& options)
{
    // Called while the editor is being built: the functions only keep a safe pointer to it, which
    // they use when the page calls, long after construction.
    const juce::Component::SafePointer<VornGeneratorEditor> safeThis (this);

    for (const auto& entry : vorn::bridge::nativeFunctionTable())
        options = options.withNativeFunction (juce::Identifier (entry.name),
                                              [safeThis, &entry] (const juce::Array<juce::var>& args, NativeCompletion completion)
                                              { serveNativeCall (safeThis, entry, args, std::move (completion)); });
}

void VornGeneratorEditor::serveNativeCall (const juce::Component::SafePointer<VornGeneratorEditor>& editor,
                                           const NativeFunctionEntry& entry,
                                           const juce::Array<juce::var>& args,
                                           NativeCompletion completion)
{
    // JUCE tells a native function nothing about its caller: serve only the web UI's own page, and
    // give any other page the function's refusal. An answer given later goes nowhere once the page
    // that asked has been replaced (its call number may already belong to a call of the new page),
    // and to a page of another origin as the refusal.
    const auto route = [editor, document = editor != nullptr ? editor->webView.getDocumentNumber() : 0]
    {
        if (editor == nullptr || editor->webView.getDocumentNumber() != document)
            return AnswerRoute::nowhere;

        return editor->webView.isShowingWebUiOrigin() ? AnswerRoute::toThePage : AnswerRoute::refusalOnly;
    };

    if (route() != AnswerRoute::toThePage)
    {
        completion (entry.refusal());
        return;
    }

    const NativeCall call { editor, editor->processorRef, args, answerOnce (std::move (completion), entry.refusal, route), entry.refusal, editor->aliveFlag };

    try
    {
        entry.handler (call);
    }
    catch (...)
    {
        // No exception may reach JUCE's bridge; the page still gets its one answer.
        call.refuse();
    }
}

juce::String VornGeneratorEditor::copyProcessorInstanceId() const
{
    const std::lock_guard<std::mutex> lock (processorRef.stateMutex);
    return processorRef.instanceId;
}

void VornGeneratorEditor::loadWebUiPage (const juce::String& baseUrl, const juce::String& projectId)
{
    webView.loadWebUiPage (vorn::webui::withNativeOutputHostParam (baseUrl, projectId), baseUrl);
}
