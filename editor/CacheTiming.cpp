/*
 * One process-wide timing, built on first use; resetting assigns fresh defaults.
 */
#include "editor/CacheTiming.h"

namespace vorn::cache
{
CacheTiming& cacheTiming()
{
    static CacheTiming timing;
    return timing;
}

void resetCacheTiming()
{
    cacheTiming() = CacheTiming {};
}
} // namespace vorn::cache
