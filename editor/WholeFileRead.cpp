#include "editor/WholeFileRead.h"

#include "editor/RegularFileStream.h"

namespace vorn::files
{
WholeFile readWholeFile (const juce::File& file, juce::int64 largestSize, const std::function<void()>& afterOpen)
{
    WholeFile result;
    const auto opened = RegularFileStream::open (file);

    if (opened == nullptr)
        return result;

    if (afterOpen != nullptr)
        afterOpen();

    // The size of the file that is open, not of whatever file the name gives now: a capture written
    // again in the same second takes the name over while an earlier reader still reads the first.
    const auto expected = opened->getTotalLength();

    if (expected > largestSize)
        return result;

    result.bytes.setSize ((size_t) expected + 1);
    const auto used = opened->readUpTo (static_cast<char*> (result.bytes.getData()), result.bytes.getSize());

    if (used < 0)
    {
        result.bytes.reset();
        return result;
    }

    result.bytes.setSize ((size_t) used);
    result.complete = used == expected;
    return result;
}
} // namespace vorn::files
