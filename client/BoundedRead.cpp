#include "client/BoundedRead.h"

#include "client/ClientTiming.h"
#include "client/ReadDeadline.h"

#include <optional>

namespace vorn
{
juce::String readStreamBounded (juce::InputStream& stream,
                                bool& aborted,
                                juce::int64 maxBytes,
                                juce::int64 maxMs,
                                const std::atomic<bool>& cancelled)
{
    aborted = false;
    juce::MemoryBlock body;
    juce::HeapBlock<char> chunk (kResponseChunkBytes);
    const auto& timing = clientTiming();
    const auto start = timing.millisecondCounter();
    auto* web = dynamic_cast<juce::WebInputStream*> (&stream);

    // The clock below is only looked at between reads; a read blocked inside the stream is ended
    // by cancelling the stream once the time is up.
    std::optional<ReadDeadline> deadline;

    if (web != nullptr)
        deadline.emplace (*web, maxMs);

    for (;;)
    {
        if (cancelled)
        {
            aborted = true;
            break;
        }

        if ((juce::int64) (juce::uint32) (timing.millisecondCounter() - start) > maxMs)
        {
            aborted = true;
            break;
        }

        if (stream.isExhausted())
            break;

        const auto got = stream.read (chunk.getData(), kResponseChunkBytes);

        if (got <= 0)
            break;

        if ((juce::int64) body.getSize() + got > maxBytes)
        {
            aborted = true;
            break;
        }

        body.append (chunk.getData(), (size_t) got);
    }

    // JUCE's HTTP streams end a transfer that broke off (dropped connection, stalled transfer,
    // cancellation) as if the body were complete; only the stream's error state tells them apart.
    if (! aborted && web != nullptr && web->isError())
        aborted = true;

    return juce::String::createStringFromData (body.getData(), (int) body.getSize());
}
} // namespace vorn
