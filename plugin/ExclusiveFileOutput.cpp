#include "plugin/ExclusiveFileOutput.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

ExclusiveFileOutput::ExclusiveFileOutput (const juce::File& file)
    : fd (::open (file.getFullPathName().toRawUTF8(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, S_IRUSR | S_IWUSR))
{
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

bool ExclusiveFileOutput::close()
{
    if (fd < 0)
        return false;

    const auto result = ::close (fd);
    fd = -1;
    return result == 0;
}
