/*
 * Copies and compares through a RegularFileStream that is already open, rewinding it to its start
 * before each use. replaceWithCopy deletes the destination first and removes any partial copy when
 * a step fails. hasSameBytes compares the two lengths, then 64 KiB chunks, reading the other file
 * only as far as the source gave.
 */
#include "editor/FileCopy.h"

namespace vorn::files
{
bool replaceWithCopy (RegularFileStream& source, const juce::File& destination)
{
    // A destination that cannot be deleted stops the copy before anything is written.
    if (! source.setPosition (0) || ! destination.deleteFile())
        return false;

    {
        juce::FileOutputStream out (destination);

        if (out.openedOk() && out.writeFromInputStream (source, -1) == source.getTotalLength())
        {
            out.flush();

            if (out.getStatus().wasOk())
                return true;
        }
    }

    // This runs after any failure, once the output stream has closed at the end of the block
    // above, so the partial file can be removed.
    destination.deleteFile();
    return false;
}

bool hasSameBytes (RegularFileStream& source, const juce::File& other)
{
    const auto otherStream = RegularFileStream::open (other);

    if (otherStream == nullptr || otherStream->getTotalLength() != source.getTotalLength() || ! source.setPosition (0))
        return false;

    constexpr size_t chunkBytes = 64 * 1024;
    juce::HeapBlock<char> mine (chunkBytes), theirs (chunkBytes);

    for (;;)
    {
        const auto got = source.readUpTo (mine.get(), chunkBytes);

        if (got < 0 || otherStream->readUpTo (theirs.get(), (size_t) got) != got || std::memcmp (mine.get(), theirs.get(), (size_t) got) != 0)
            return false;

        // The end of one: the other ends there too, unless it has grown since it was opened.
        if (got < (juce::int64) chunkBytes)
            return otherStream->readUpTo (theirs.get(), 1) == 0;
    }
}
} // namespace vorn::files
