#include "editor/WholeFileRead.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vorn::files
{
namespace
{
    /** An open file descriptor, closed when this goes.

        Opened without waiting: a named pipe put under the name would otherwise hold the open until
        some writer came, maybe never. Whether it is a regular file is asked of the open handle.
    */
    struct OpenFile
    {
        explicit OpenFile (const juce::File& file)
            : fd (::open (file.getFullPathName().toRawUTF8(), O_RDONLY | O_CLOEXEC | O_NONBLOCK))
        {
        }

        ~OpenFile()
        {
            if (fd >= 0)
                ::close (fd);
        }

        OpenFile (const OpenFile&) = delete;
        OpenFile& operator= (const OpenFile&) = delete;

        /** Reads into `destination` until it is full or the file ends; the count read, or -1. */
        juce::int64 readUpTo (char* destination, size_t size) const
        {
            size_t used = 0;

            while (used < size)
            {
                const auto got = ::read (fd, destination + used, size - used);

                if (got < 0 && errno == EINTR)
                    continue;

                if (got < 0)
                    return -1;

                if (got == 0)
                    break;

                used += (size_t) got;
            }

            return (juce::int64) used;
        }

        const int fd;
    };
} // namespace

WholeFile readWholeFile (const juce::File& file, juce::int64 largestSize, const std::function<void()>& afterOpen)
{
    WholeFile result;

    if (! file.existsAsFile())
        return result;

    const OpenFile opened (file);

    if (opened.fd < 0)
        return result;

    if (afterOpen != nullptr)
        afterOpen();

    // The size of the file that is open, not of whatever file the name gives now: a capture written
    // again in the same second takes the name over while an earlier reader still reads the first.
    struct stat info
    {
    };

    // Only a regular file has a size to read up to and an end that comes.
    if (::fstat (opened.fd, &info) != 0 || ! S_ISREG (info.st_mode))
        return result;

    // Reads of the regular file may wait for the disk, as reads do.
    if (const auto flags = ::fcntl (opened.fd, F_GETFL); flags < 0 || ::fcntl (opened.fd, F_SETFL, flags & ~O_NONBLOCK) != 0)
        return result;

    const auto expected = (juce::int64) info.st_size;

    if (expected < 0 || expected > largestSize)
        return result;

    result.bytes.setSize ((size_t) expected + 1);
    const auto used = opened.readUpTo (static_cast<char*> (result.bytes.getData()), result.bytes.getSize());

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
