/*
 * Counts, per thread, the heap calls made while a ScopedAllocationCount is open. Each replaced C
 * function bumps a thread-local counter when counting is on, then forwards to the C library's
 * internal entry point. The C++ operators go through malloc, aligned_alloc and free, so each is
 * counted once by the same path. A scope records the totals when it opens and reports the
 * differences.
 */
#include "tests/plugin/AllocationCounter.h"

#include <cstdlib>
#include <new>

// The replaced allocator of the real-time test program: the global operator new and delete, and
// under them the C allocation functions, which JUCE's own heap blocks (audio buffers among them)
// call directly. Everything goes on to the C library's allocator. Counts are per thread, so the
// test runner, JUCE's threads and gtest itself never disturb what the audio call does.

extern "C"
{
    // The C library's own entry points: the replacements below call these, because calling malloc
    // or free from inside themselves would recurse.
    void* __libc_malloc (size_t);
    void* __libc_calloc (size_t, size_t);
    void* __libc_realloc (void*, size_t);
    void* __libc_memalign (size_t, size_t);
    void __libc_free (void*);
}

namespace
{
// Off unless a scope on this thread has turned it on.
thread_local bool counting = false;
// Running totals that are never reset; a scope reads differences against its starting values.
thread_local size_t allocationCount = 0;
thread_local size_t releaseCount = 0;

void countAllocation() noexcept
{
    if (counting)
        ++allocationCount;
}

// Freeing null does nothing, so it is not counted as a release.
void countRelease (void* memory) noexcept
{
    if (counting && memory != nullptr)
        ++releaseCount;
}

void* alignedOrThrow (std::size_t size, std::align_val_t alignment)
{
    // Size 0 becomes the alignment so that a zero-size aligned new still gets a real block; this
    // calls the replaced aligned_alloc, which counts it.
    if (auto* memory = aligned_alloc ((std::size_t) alignment, size == 0 ? (std::size_t) alignment : size))
        return memory;

    throw std::bad_alloc();
}

void* allocateOrThrow (std::size_t size)
{
    // operator new must return a distinct non-null pointer even for size 0, hence at least 1 byte;
    // this is the replaced malloc, which counts it.
    if (auto* memory = std::malloc (size == 0 ? 1 : size))
        return memory;

    throw std::bad_alloc();
}
} // namespace

//==============================================================================
extern "C"
{
    void* malloc (size_t size)
    {
        countAllocation();
        return __libc_malloc (size);
    }

    void* calloc (size_t count, size_t size)
    {
        countAllocation();
        return __libc_calloc (count, size);
    }

    void* realloc (void* memory, size_t size)
    {
        // Every realloc counts as one allocation, whether it grows, shrinks or moves the block.
        countAllocation();
        return __libc_realloc (memory, size);
    }

    void* aligned_alloc (size_t alignment, size_t size)
    {
        countAllocation();
        return __libc_memalign (alignment, size);
    }

    void* memalign (size_t alignment, size_t size)
    {
        countAllocation();
        return __libc_memalign (alignment, size);
    }

    int posix_memalign (void** result, size_t alignment, size_t size)
    {
        countAllocation();
        *result = __libc_memalign (alignment, size);
        return *result != nullptr ? 0 : 12; // ENOMEM
    }

    void free (void* memory)
    {
        countRelease (memory);
        __libc_free (memory);
    }
}

//==============================================================================
void* operator new (std::size_t size) { return allocateOrThrow (size); }
void* operator new[] (std::size_t size) { return allocateOrThrow (size); }
void* operator new (std::size_t size, std::align_val_t a) { return alignedOrThrow (size, a); }
void* operator new[] (std::size_t size, std::align_val_t a) { return alignedOrThrow (size, a); }
// The nothrow forms return null on failure instead of throwing.
void* operator new (std::size_t size, const std::nothrow_t&) noexcept { return std::malloc (size == 0 ? 1 : size); }
void* operator new[] (std::size_t size, const std::nothrow_t&) noexcept { return std::malloc (size == 0 ? 1 : size); }

// Every delete form ends in free, which counts the release; sizes and alignments are ignored
// because all blocks came from malloc or the memalign entry point.
void operator delete (void* memory) noexcept { std::free (memory); }
void operator delete[] (void* memory) noexcept { std::free (memory); }
void operator delete (void* memory, std::size_t) noexcept { std::free (memory); }
void operator delete[] (void* memory, std::size_t) noexcept { std::free (memory); }
void operator delete (void* memory, std::align_val_t) noexcept { std::free (memory); }
void operator delete[] (void* memory, std::align_val_t) noexcept { std::free (memory); }
void operator delete (void* memory, std::size_t, std::align_val_t) noexcept { std::free (memory); }
void operator delete[] (void* memory, std::size_t, std::align_val_t) noexcept { std::free (memory); }
void operator delete (void* memory, const std::nothrow_t&) noexcept { std::free (memory); }
void operator delete[] (void* memory, const std::nothrow_t&) noexcept { std::free (memory); }

//==============================================================================
namespace brindlewave::test
{
// The totals are taken before counting starts, so the constructor's own work is not included.
ScopedAllocationCount::ScopedAllocationCount()
    : allocationsAtStart (allocationCount),
      releasesAtStart (releaseCount)
{
    counting = true;
}

// Only this thread stops counting; the totals keep their values.
ScopedAllocationCount::~ScopedAllocationCount() { counting = false; }

// The calls this thread made since the scope opened.
size_t ScopedAllocationCount::allocations() const { return allocationCount - allocationsAtStart; }
size_t ScopedAllocationCount::releases() const { return releaseCount - releasesAtStart; }
} // namespace brindlewave::test
