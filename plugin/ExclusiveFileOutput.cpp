#include "plugin/ExclusiveFileOutput.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

ExclusiveFileOutput::ExclusiveFileOutput (const juce::File& file)
    : fd (::open (file.getFullPathName().toRawUTF8(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, S_IRUSR | S_IWUSR))
{
    // The creation mode only ever loses bits to the umask, which the host sets and may have set so
    // that the owner could not even read the file back: make it exactly owner read and write.
    if (fd >= 0 && ::fchmod (fd, S_IRUSR | S_IWUSR) != 0)
    {
        ::close (fd);
        ::unlink (file.getFullPathName().toRawUTF8());
        fd = -1;
    }
}

ExclusiveFileOutput::~ExclusiveFileOutput()
{
    close();
}

bool ExclusiveFileOutput::write (const void* data, size_t numBytes)
{
    if (fd < 0)
        return false;

    auto* bytes = static_cast<const char*> (data);

    while (numBytes > 0)
    {
        const auto written = ::write (fd, bytes, numBytes);

        if (written < 0 && errno == EINTR)
            continue;

        if (written <= 0)
            return false;

        bytes += written;
        numBytes -= (size_t) written;
    }

    return true;
}

bool ExclusiveFileOutput::flushToDisk()
{
    return fd >= 0 && ::fsync (fd) == 0;
}

bool ExclusiveFileOutput::close()
{
    if (fd < 0)
        return false;

    const auto result = ::close (fd);
    fd = -1;
    return result == 0;
}
