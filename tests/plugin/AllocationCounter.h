#pragma once

#include <cstddef>

/** Counts the heap allocations and releases made by the calling thread while a scope is open. The
    program that links AllocationCounter.cpp replaces the global operator new and delete for this.
*/
namespace brindlewave::test
{
class ScopedAllocationCount
{
public:
    ScopedAllocationCount();
    ~ScopedAllocationCount();

    size_t allocations() const;
    size_t releases() const;

private:
    size_t allocationsAtStart, releasesAtStart;
};
} // namespace brindlewave::test
