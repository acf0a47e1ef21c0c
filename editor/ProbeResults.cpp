/*
 * Turns one health-probe result into the editor's next step, updating three counters that it
 * receives by reference.
 */
#include "editor/ProbeResults.h"

#include "editor/PluginEditor.h"

namespace vorn::editor
{
ProbeResultAction countProbeResult (bool healthy, bool& webUiLoaded, int& probeFailuresTotal, int& consecutiveProbeFailures)
{
    if (healthy)
    {
        consecutiveProbeFailures = 0;
        const auto loadPage = ! std::exchange (webUiLoaded, true);
        return { loadPage, VornGeneratorEditor::kProbeHealthyIntervalMs };
    }

    if (webUiLoaded && ++consecutiveProbeFailures >= VornGeneratorEditor::kProbeFailuresToUnload)
        webUiLoaded = false;

    // The post-increment means the check sees the count from before this failure: after 1,800
    // earlier failures, the 1,801st one stops the probe.
    if (probeFailuresTotal++ >= VornGeneratorEditor::kMaxProbeFailures)
        return { false, 0 };

    return { false, VornGeneratorEditor::kProbeRetryIntervalMs };
}
} // namespace vorn::editor
