#pragma once

#include <functional>

namespace vorn::test
{
/** Runs `work` to its end on a new thread with a 512 KB stack, as small as a secondary thread's on
    macOS: work that recurses once per level of deeply nested text overflows it.
*/
void runOnSmallStack (std::function<void()> work);
} // namespace vorn::test
