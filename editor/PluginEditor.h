#pragma once

#include "editor/NativeFunctionTable.h"
#include "editor/OriginCheckedWebView.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_extra/juce_gui_extra.h>

#include <atomic>
#include <memory>

class VornGeneratorProcessor;

/** The plug-in window: a web view that fills it and shows the web UI, which reaches the plug-in
    through the native functions registered here.

    Two timers keep the page in step with the world outside: a health probe of the web UI that
    (re)loads the page when the web UI is reachable again, and a watcher that reloads the page with
    the new project id when the processor's instance id changes (a restored state).
    Everything here runs on the message thread, except a destructor called elsewhere by a host.
*/
class VornGeneratorEditor : public juce::AudioProcessorEditor,
                            public juce::DragAndDropContainer
{
public:
    explicit VornGeneratorEditor (VornGeneratorProcessor& p);
    ~VornGeneratorEditor() override;

    /** Draws nothing: everything the user sees is the web view. */
    void paint (juce::Graphics& g) override;
    void resized() override;

    /** The body of the native function "downloadAndCache". */
    static void downloadAndCacheNative (const juce::Array<juce::var>& args,
                                        juce::WebBrowserComponent::NativeFunctionCompletion completion);

    /** The shared flag that turns false when this editor starts being destroyed; background work
        keeps a copy to tell whether its result still has an editor to go to.
    */
    std::shared_ptr<std::atomic<bool>> getAliveFlag() const { return aliveFlag; }

    //==============================================================================
    /** Asks the web UI's "/health" endpoint, on a background thread, whether it is reachable. */
    class WebViewRetryProbe : public juce::Timer
    {
    public:
        explicit WebViewRetryProbe (VornGeneratorEditor& editor) : owner (editor) {}
        ~WebViewRetryProbe() override;
        void timerCallback() override;

        VornGeneratorEditor& owner;
    };

    /** Reloads the page when the processor's instance id changes. */
    class InstanceIdWatcher : public juce::Timer
    {
    public:
        explicit InstanceIdWatcher (VornGeneratorEditor& editor) : owner (editor) {}
        ~InstanceIdWatcher() override;
        void timerCallback() override;

        VornGeneratorEditor& owner;
    };

    //==============================================================================
    static constexpr int kProbeIntervalStartMs = 1000;
    static constexpr int kProbeRetryIntervalMs = 2000;
    static constexpr int kProbeHealthyIntervalMs = 10000;
    static constexpr int kProbeConnectTimeoutMs = 3000;
    static constexpr int kProbeFailuresToUnload = 3;
    static constexpr int kMaxProbeFailures = 1800;
    static constexpr int kInstanceWatchIntervalMs = 750;
    static constexpr int kShutdownDispatchMs = 120;
    static constexpr int kShutdownWaitSteps = 30;
    static constexpr int kShutdownWaitStepMs = 50;

private:
    using NativeCompletion = juce::WebBrowserComponent::NativeFunctionCompletion;

    juce::WebBrowserComponent::Options makeWebViewOptions();
    void registerNativeFunctions (juce::WebBrowserComponent::Options& options);
    static void serveNativeCall (const juce::Component::SafePointer<VornGeneratorEditor>& editor,
                                 const NativeFunctionEntry& entry,
                                 const juce::Array<juce::var>& args,
                                 NativeCompletion completion);
    juce::String copyProcessorInstanceId() const;
    void loadWebUiPage (const juce::String& baseUrl, const juce::String& projectId);
    void handleProbeResult (const juce::String& probedBaseUrl, bool healthy);

    //==============================================================================
    OriginCheckedWebView webView;
    std::shared_ptr<std::atomic<bool>> aliveFlag = std::make_shared<std::atomic<bool>> (true);
    WebViewRetryProbe retryProbe { *this };
    bool webUiLoaded = false;
    int probeFailuresTotal = 0;
    int consecutiveProbeFailures = 0;
    juce::String lastInstanceId;
    InstanceIdWatcher instanceIdWatcher { *this };
    VornGeneratorProcessor& processorRef;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (VornGeneratorEditor)
};
