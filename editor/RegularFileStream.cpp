/*
 * Opens a path without blocking, keeps the handle only for a regular file, then reads from it with
 * blocking reads. The size taken at open and an end flag set by a zero read decide isExhausted,
 * and position follows each read and seek.
 */
#include "editor/RegularFileStream.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vorn::files
{
std::unique_ptr<RegularFileStream> RegularFileStream::open (const juce::File& file)
{
    const auto fd = ::open (file.getFullPathName().toRawUTF8(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);

    if (fd < 0)
        return nullptr;

    struct stat info
    {
    };

    // Only a regular file has a size to read up to and an end that comes. Its reads may then wait
    // for the disk, as reads do.
    const auto flags = ::fcntl (fd, F_GETFL);

    // Any failed check closes the descriptor before answering nothing, so no refused file keeps a
    // handle.
    if (::fstat (fd, &info) != 0 || ! S_ISREG (info.st_mode) || info.st_size < 0
        || flags < 0 || ::fcntl (fd, F_SETFL, flags & ~O_NONBLOCK) != 0)
    {
        ::close (fd);
        return nullptr;
    }

    return std::unique_ptr<RegularFileStream> (new RegularFileStream (fd, (juce::int64) info.st_size));
}

RegularFileStream::RegularFileStream (int handle, juce::int64 sizeWhenOpened)
    : fd (handle),
      size (sizeWhenOpened)
{
}

RegularFileStream::~RegularFileStream() { ::close (fd); }

juce::int64 RegularFileStream::readUpTo (char* destination, size_t bytes)
{
    size_t used = 0;

    while (used < bytes)
    {
        const auto got = ::read (fd, destination + used, bytes - used);

        // A read interrupted by a signal is retried rather than reported.
        if (got < 0 && errno == EINTR)
            continue;

        if (got < 0)
            return -1;

        if (got == 0)
        {
            // Set on a zero read, so isExhausted holds even when the file shrank below its opened
            // size.
            ended = true;
            break;
        }

        used += (size_t) got;
    }

    position += (juce::int64) used;
    return (juce::int64) used;
}

int RegularFileStream::read (void* destination, int maxBytes)
{
    if (maxBytes <= 0)
        return 0;

    // An error (-1) is answered as 0 bytes.
    return (int) juce::jmax ((juce::int64) 0, readUpTo (static_cast<char*> (destination), (size_t) maxBytes));
}

bool RegularFileStream::setPosition (juce::int64 newPosition)
{
    if (::lseek (fd, (off_t) newPosition, SEEK_SET) < 0)
        return false;

    position = newPosition;
    // A seek clears the end flag, so reading resumes from the new position.
    ended = false;
    return true;
}
} // namespace vorn::files
