#pragma once

/** How the editor counts the results of its health probe. */
namespace vorn::editor
{
/** What one probe result asks of the editor. */
struct ProbeResultAction
{
    /** Load the page again, with the processor's current instance id. */
    bool loadPage = false;

    /** Re-arm the probe timer with this period; 0 stops it. */
    int nextProbeInMs = 0;
};

/** Counts one result into the editor's probe state and says what follows: a healthy result loads
    the page when it is not counted as loaded; three unhealthy results in a row while it is loaded
    stop counting it as loaded; the result after the 1,800th unhealthy one of the editor's life, if
    unhealthy, stops the probe.
*/
ProbeResultAction countProbeResult (bool healthy, bool& webUiLoaded, int& probeFailuresTotal, int& consecutiveProbeFailures);
} // namespace vorn::editor
