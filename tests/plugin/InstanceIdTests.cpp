/*
 * Tests of the process-wide registry that hands out live instance ids, and of the ids processors
 * take from it. A request for a free id is answered with that id and marks it live; a request for
 * a live or empty id gets a fresh one, which is also marked live; unregistering frees it. Each
 * test unregisters every id it got, because the registry outlives the test and would otherwise
 * carry taken ids into later ones.
 */
#include "plugin/PluginProcessor.h"
#include "tests/plugin/ScratchHome.h"

#include <gtest/gtest.h>

// The process-wide registry of live instance ids, and how processors use it.

namespace
{
namespace ids = vorn::instance_ids;

// A fresh id has 36 lowercase hex digits and dashes, with dashes at offsets 8, 13, 18 and 23,
// giving groups of 8, 4, 4, 4 and 12.
bool isFreshId (const juce::String& id)
{
    return id.length() == 36 && id.containsOnly ("0123456789abcdef-") && id.substring (8, 9) == "-"
           && id.substring (13, 14) == "-" && id.substring (18, 19) == "-" && id.substring (23, 24) == "-";
}

TEST (InstanceIdRegistryTest, AnswersAFreshIdForAnEmptyRequest)
{
    const auto id = ids::registerLiveInstanceId ({});

    EXPECT_TRUE (isFreshId (id)) << id;

    const auto again = ids::registerLiveInstanceId (id);
    EXPECT_NE (again, id) << "the fresh id is recorded as live";

    ids::unregisterLiveInstanceId (id);
    ids::unregisterLiveInstanceId (again);
}

TEST (InstanceIdRegistryTest, KeepsAFreeIdAndReplacesOneThatIsLive)
{
    const juce::String stored ("abc-123");

    const auto first = ids::registerLiveInstanceId (stored);
    // The first call finds "abc-123" free and keeps it; the second finds it live and gets a fresh
    // id, not a suffixed copy.
    const auto second = ids::registerLiveInstanceId (stored);

    EXPECT_EQ (first, stored);
    EXPECT_TRUE (isFreshId (second)) << second;

    // Unregistering an id that was never live changes nothing: the stored one stays taken.
    ids::unregisterLiveInstanceId ("not-registered");
    const auto third = ids::registerLiveInstanceId (stored);
    EXPECT_NE (third, stored);

    // Once released, the stored id is free again, unchanged.
    ids::unregisterLiveInstanceId (stored);
    EXPECT_EQ (ids::registerLiveInstanceId (stored), stored);

    // Releases all three so the registry is as it was before the test.
    for (const auto& id : { stored, second, third })
        ids::unregisterLiveInstanceId (id);
}

TEST (InstanceIdRegistryTest, HandsOutDistinctIdsToConcurrentCallers)
{
    // 8 threads each ask 50 times for the same id, 400 requests in all.
    constexpr int threads = 8, perThread = 50;
    std::vector<std::vector<juce::String>> answers (threads);
    std::vector<std::thread> workers;

    for (int t = 0; t < threads; ++t)
        workers.emplace_back ([&answers, t]
                              {
                                  for (int i = 0; i < perThread; ++i)
                                      answers[(size_t) t].push_back (ids::registerLiveInstanceId ("same-request")); });

    for (auto& worker : workers)
        worker.join();

    std::set<juce::String> distinct;

    for (const auto& list : answers)
        distinct.insert (list.begin(), list.end());

    // All 400 answers must differ, and exactly one caller can have been given the requested id
    // itself.
    EXPECT_EQ (distinct.size(), (size_t) (threads * perThread));
    EXPECT_EQ (distinct.count ("same-request"), 1u);

    for (const auto& id : distinct)
        ids::unregisterLiveInstanceId (id);
}

class ProcessorInstanceIdTest : public testing::Test
{
protected:
    void SetUp() override { brindlewave::test::freshAppDataFolder(); }

    static juce::String idOf (VornGeneratorProcessor& processor)
    {
        const std::lock_guard<std::mutex> lock (processor.stateMutex);
        return processor.instanceId;
    }
};

TEST_F (ProcessorInstanceIdTest, TwoInstancesHaveDifferentFreshIds)
{
    // Each processor registers its id when built, so the second cannot get the first one's id.
    VornGeneratorProcessor a, b;

    EXPECT_TRUE (isFreshId (idOf (a)));
    EXPECT_TRUE (isFreshId (idOf (b)));
    EXPECT_NE (idOf (a), idOf (b));
}

TEST_F (ProcessorInstanceIdTest, ADestroyedInstanceReleasesItsId)
{
    auto processor = std::make_unique<VornGeneratorProcessor>();
    const auto id = idOf (*processor);

    const auto other = ids::registerLiveInstanceId (id);
    EXPECT_NE (other, id) << "live while the instance exists";
    ids::unregisterLiveInstanceId (other);

    processor.reset();

    // Once the processor is destroyed, its id is free again and comes back unchanged.
    EXPECT_EQ (ids::registerLiveInstanceId (id), id);
    ids::unregisterLiveInstanceId (id);
}
} // namespace
