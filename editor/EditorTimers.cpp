#include "editor/PluginEditor.h"

#include "editor/ProbeResults.h"
#include "editor/WebUiAddress.h"
#include "editor/WebViewAsyncCounter.h"
#include "editor/WebViewCounters.h"

#include <thread>

namespace
{
/** Asks base URL + "/health" and posts the result to the editor; runs on its own thread. */
void runHealthProbe (std::function<void (bool healthy)> postResult, const juce::String& baseUrl)
{
    try
    {
        int statusCode = 0;
        auto stream = juce::URL (vorn::webui::healthUrlOf (baseUrl))
                          .createInputStream (juce::URL::InputStreamOptions (juce::URL::ParameterHandling::inAddress)
                                                  .withConnectionTimeoutMs (VornGeneratorEditor::kProbeConnectTimeoutMs)
                                                  .withStatusCode (&statusCode));

        postResult (stream != nullptr && statusCode == 200);
    }
    catch (...)
    {
    }

    vorn::editor::webViewProbing().store (false);
    vorn::editor::webViewProbesInFlight().fetch_sub (1);
}
} // namespace

//==============================================================================
VornGeneratorEditor::WebViewRetryProbe::~WebViewRetryProbe() { stopTimer(); }

void VornGeneratorEditor::WebViewRetryProbe::timerCallback()
{
    // One probe at a time in the whole host process; the others try again a little later.
    auto expected = false;
    if (! vorn::editor::webViewProbing().compare_exchange_strong (expected, true))
    {
        startTimer (kProbeRetryIntervalMs);
        return;
    }

    vorn::editor::webViewProbesInFlight().fetch_add (1);

    try
    {
        const auto baseUrl = vorn::webui::webUiUrl();

        // The thread never touches the editor; the result job does, once it has seen the editor alive.
        auto postResult = [editor = &owner, aliveFlag = owner.aliveFlag, baseUrl] (bool healthy)
        {
            juce::MessageManager::callAsync ([editor, aliveFlag, baseUrl, healthy, token = WebViewAsyncCounter::make()]
                                             {
                                                 if (aliveFlag->load())
                                                     editor->handleProbeResult (baseUrl, healthy); });
        };

        std::thread (runHealthProbe, std::move (postResult), baseUrl).detach();
    }
    catch (...)
    {
        // Nothing started: the next tick may probe again.
        vorn::editor::webViewProbesInFlight().fetch_sub (1);
        vorn::editor::webViewProbing().store (false);
    }
}

void VornGeneratorEditor::handleProbeResult (const juce::String& probedBaseUrl, bool healthy)
{
    // The engine's error page in the window means the page's last load failed (a connection reset
    // on the way, say) although it counts as loaded: a healthy web UI gets its page back.
    if (healthy && webView.isShowingEngineErrorPage())
        webUiLoaded = false;

    const auto action = vorn::editor::countProbeResult (healthy, webUiLoaded, probeFailuresTotal, consecutiveProbeFailures);

    if (action.loadPage)
    {
        lastInstanceId = copyProcessorInstanceId();
        loadWebUiPage (probedBaseUrl, lastInstanceId);
    }

    if (action.nextProbeInMs > 0)
        retryProbe.startTimer (action.nextProbeInMs);
    else
        retryProbe.stopTimer();
}

//==============================================================================
VornGeneratorEditor::InstanceIdWatcher::~InstanceIdWatcher() { stopTimer(); }

void VornGeneratorEditor::InstanceIdWatcher::timerCallback()
{
    const auto instanceId = owner.copyProcessorInstanceId();

    if (instanceId.isEmpty() || instanceId == owner.lastInstanceId)
        return;

    owner.lastInstanceId = instanceId;
    owner.loadWebUiPage (vorn::webui::webUiUrl(), instanceId);
}
