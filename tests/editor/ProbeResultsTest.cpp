#include "editor/ProbeResults.h"

#include <gtest/gtest.h>

namespace
{
/** An editor's probe state, fed one result after another. */
struct ProbeState
{
    bool webUiLoaded = false;
    int probeFailuresTotal = 0, consecutiveProbeFailures = 0;

    vorn::editor::ProbeResultAction count (bool healthy)
    {
        return vorn::editor::countProbeResult (healthy, webUiLoaded, probeFailuresTotal, consecutiveProbeFailures);
    }

    /** Counts `n` unhealthy results; true when each re-armed the probe at 2 s and loaded nothing. */
    bool countUnhealthy (int n)
    {
        for (int i = 0; i < n; ++i)
        {
            const auto action = count (false);

            if (action.loadPage || action.nextProbeInMs != 2000)
                return false;
        }

        return true;
    }
};
} // namespace

TEST (ProbeResults, HealthyResultsLoadThePageOnlyWhenItIsNotCountedAsLoaded)
{
    ProbeState probe;

    const auto first = probe.count (true);
    EXPECT_TRUE (first.loadPage);
    EXPECT_EQ (first.nextProbeInMs, 10000);

    const auto second = probe.count (true);
    EXPECT_FALSE (second.loadPage);
    EXPECT_EQ (second.nextProbeInMs, 10000);
}

TEST (ProbeResults, ThreeFailuresInARowUnloadAndTheNextHealthyResultReloads)
{
    ProbeState probe;
    probe.count (true);

    // Two failures, then a healthy result: the run is broken and nothing is reloaded.
    ASSERT_TRUE (probe.countUnhealthy (2));
    EXPECT_TRUE (probe.webUiLoaded);
    EXPECT_FALSE (probe.count (true).loadPage);
    EXPECT_EQ (probe.consecutiveProbeFailures, 0);

    ASSERT_TRUE (probe.countUnhealthy (3));
    EXPECT_FALSE (probe.webUiLoaded);

    ASSERT_TRUE (probe.countUnhealthy (5));
    EXPECT_EQ (probe.consecutiveProbeFailures, 3);

    EXPECT_TRUE (probe.count (true).loadPage);
    EXPECT_EQ (probe.consecutiveProbeFailures, 0);
}

TEST (ProbeResults, TheUnhealthyResultAfterThe1800thOfTheEditorsLifeStopsTheProbe)
{
    struct Case
    {
        int unhealthyFirst;
        bool healthyBetween;
    };

    // Unreachable from the start; and 1,000 failures, healthy results, 800 more: the count of a
    // whole life is never reset.
    for (const auto& c : std::initializer_list<Case> { { 1800, false }, { 1000, true } })
    {
        ProbeState probe;
        ASSERT_TRUE (probe.countUnhealthy (c.unhealthyFirst));
        EXPECT_EQ (probe.consecutiveProbeFailures, 0) << "counted while the page was never loaded";

        if (c.healthyBetween)
        {
            probe.count (true);
            probe.count (true);
            ASSERT_TRUE (probe.countUnhealthy (1800 - c.unhealthyFirst));
        }

        const auto last = probe.count (false);
        EXPECT_FALSE (last.loadPage);
        EXPECT_EQ (last.nextProbeInMs, 0) << "the probe goes on after " << probe.probeFailuresTotal << " failures";
    }
}
