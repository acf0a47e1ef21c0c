#pragma once

#include <cerrno>
#include <cstdio>
#include <cstdlib>

namespace vorn::fuzz
{
/** Holds a fuzz target to one of its rules: when `condition` is false, says on stderr which rule the
    program broke and aborts, which libFuzzer records as a finding along with the input.
*/
inline void check (bool condition, const char* rule)
{
    if (! condition)
    {
        std::fprintf (stderr, "%s: rule broken: %s\n", program_invocation_short_name, rule);
        std::abort();
    }
}
} // namespace vorn::fuzz
