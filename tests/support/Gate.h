#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>

namespace vorn::test
{
/** Holds threads back (a server's handler, say) until the test opens it. It opens by itself when
    it goes, so that nothing waits on a test that has ended.
*/
class Gate
{
public:
    Gate() = default;
    ~Gate() { open(); }

    Gate (const Gate&) = delete;
    Gate& operator= (const Gate&) = delete;

    void open()
    {
        {
            const std::lock_guard<std::mutex> lock (mutex);
            isOpen = true;
        }
        opened.notify_all();
    }

    /** Waits until the gate opens; false when `timeout` passed first. */
    bool wait (std::chrono::milliseconds timeout = std::chrono::minutes (2))
    {
        std::unique_lock<std::mutex> lock (mutex);
        return opened.wait_for (lock, timeout, [this]
                                { return isOpen; });
    }

private:
    std::mutex mutex;
    std::condition_variable opened;
    bool isOpen = false;
};
} // namespace vorn::test
