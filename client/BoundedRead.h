#pragma once

#include <juce_core/juce_core.h>

#include <atomic>

namespace vorn
{
/** The size of one read of an answer body. */
inline constexpr int kResponseChunkBytes = 8192;

/** Reads an answer body in chunks until it ends, and stops early (setting `aborted`) when `cancelled`
    is raised, when more than `maxMs` have passed, when the body would exceed `maxBytes`, or when the
    stream ends with a transfer error (a dropped connection, a stalled transfer). Bytes before the cut
    are returned all the same; the caller decides what to make of them.

    For an HTTP stream `maxMs` is a deadline for the whole reading, also while one read waits inside
    the stream: the stream is cancelled when the time is up, which ends that read within about a
    tenth of a second.
*/
juce::String readStreamBounded (juce::InputStream& stream,
                                bool& aborted,
                                juce::int64 maxBytes,
                                juce::int64 maxMs,
                                const std::atomic<bool>& cancelled);
} // namespace vorn
