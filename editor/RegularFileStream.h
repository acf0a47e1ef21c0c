#pragma once

#include <juce_core/juce_core.h>

#include <memory>

namespace vorn::files
{
/** A regular file opened for reading, through one handle from the open on.

    The open never waits: a named pipe (or a device) put under the name, even between a check of the
    name and the open, would otherwise hold the open until some writer came, maybe never. Whether
    the file is a regular one is asked of the open handle, and so is its size: they belong to the
    file that is read, whatever the name gives meanwhile.
*/
class RegularFileStream : public juce::InputStream
{
public:
    /** The stream of `file`; nothing when it is missing, cannot be opened or is not a regular file. */
    static std::unique_ptr<RegularFileStream> open (const juce::File& file);

    ~RegularFileStream() override;

    /** The size of the opened file when it was opened. */
    juce::int64 getTotalLength() override { return size; }

    bool isExhausted() override { return ended || position >= size; }
    int read (void* destination, int maxBytes) override;
    juce::int64 getPosition() override { return position; }
    bool setPosition (juce::int64 newPosition) override;

    /** Reads until `destination` is full or the file ends; the count read, or -1 on an error. */
    juce::int64 readUpTo (char* destination, size_t bytes);

private:
    RegularFileStream (int handle, juce::int64 sizeWhenOpened);

    const int fd;
    const juce::int64 size;
    juce::int64 position = 0;
    bool ended = false;

    JUCE_DECLARE_NON_COPYABLE (RegularFileStream)
};
} // namespace vorn::files
