#pragma once

#include <juce_core/juce_core.h>

#include <functional>

namespace vorn::cache
{
/** How often a running cache download is checked on the message thread. */
inline constexpr int kDownloadPollIntervalMs = 250;

/** Longest a cache download may take, counted from its start. */
inline constexpr juce::uint32 kDownloadTimeoutMs = 90000;

/** Largest cache download, as a file and as the length a server announces. */
inline constexpr juce::int64 kMaxCacheDownloadBytes = 200 * 1048576;

/** Age from which a trash entry goes at a purge without a token. */
inline constexpr juce::int64 kTrashPurgeAgeMs = 600000;

/** The clocks and the byte bound that the download cache and its trash work with. Production code
    never changes them; tests drive the clocks (the 32-bit millisecond counter's wrap, the age of
    a trash entry to the millisecond) and shrink the bound so that it can be crossed cheaply.
*/
struct CacheTiming
{
    std::function<juce::uint32()> millisecondCounter = []
    { return juce::Time::getMillisecondCounter(); };
    std::function<juce::int64()> currentTimeMillis = []
    { return juce::Time::currentTimeMillis(); };
    juce::int64 maxDownloadBytes = kMaxCacheDownloadBytes;
};

/** The process-wide timing, read on the message thread only (a download takes its bound when it
    starts). Replace it only while no download runs; a test's own clock may move at any time.
*/
CacheTiming& cacheTiming();

/** Restores the production clocks and bound. */
void resetCacheTiming();
} // namespace vorn::cache
