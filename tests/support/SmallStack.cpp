/*
 * Runs a job on a POSIX thread with a reduced stack and waits for that thread to end.
 */
#include "SmallStack.h"

#include <gtest/gtest.h>

#include <pthread.h>

namespace vorn::test
{
namespace
{
    void* runJob (void* job)
    {
        (*static_cast<std::function<void()>*> (job))();
        return nullptr;
    }
} // namespace

void runOnSmallStack (std::function<void()> work)
{
    pthread_attr_t attributes;
    ASSERT_EQ (pthread_attr_init (&attributes), 0);
    // 512 * 1024 = 524288 bytes.
    ASSERT_EQ (pthread_attr_setstacksize (&attributes, 512 * 1024), 0);

    pthread_t thread;
    // Passing `&work` relies on the join below, which keeps `work` alive until the thread has
    // finished.
    const auto started = pthread_create (&thread, &attributes, runJob, &work);
    pthread_attr_destroy (&attributes);
    ASSERT_EQ (started, 0);
    pthread_join (thread, nullptr);
}
} // namespace vorn::test
