#include "editor/ExportSource.h"

#include "editor/AudioCacheFolder.h"

#include <climits>
#include <cstdlib>
#include <memory>
#include <sys/stat.h>

namespace vorn::exports
{
std::optional<juce::File> realPathOf (const juce::File& file)
{
    const std::unique_ptr<char, decltype (&std::free)> resolved (::realpath (file.getFullPathName().toRawUTF8(), nullptr), &std::free);

    if (resolved == nullptr)
        return std::nullopt;

    return juce::File (juce::CharPointer_UTF8 (resolved.get()));
}

namespace
{
    bool liesBelowRealFolder (const juce::File& realFile, const juce::File& folder)
    {
        const auto realFolder = realPathOf (folder);
        return realFolder.has_value() && realFile.isAChildOf (*realFolder);
    }

    bool isRegularFile (const juce::File& realFile)
    {
        struct stat info
        {
        };

        return ::stat (realFile.getFullPathName().toRawUTF8(), &info) == 0 && S_ISREG (info.st_mode);
    }

    /** The real file behind `file` when it is a regular file that is not a download's part file. */
    std::optional<juce::File> realCompleteFile (const juce::File& file)
    {
        const auto real = realPathOf (file);

        if (! real.has_value() || ! isRegularFile (*real))
            return std::nullopt;

        // A download's bytes are handed out only once they are complete, under their cache name.
        if (liesBelowRealFolder (*real, vorn::cache::audioCacheDir().getChildFile (vorn::cache::kPartFolderName)))
            return std::nullopt;

        return real;
    }
} // namespace

std::optional<juce::File> exportableSource (const juce::String& path)
{
    // PATH_MAX counts the terminating zero: a longer path names no file the system could open.
    if (path.isEmpty() || path.getNumBytesAsUTF8() >= (size_t) PATH_MAX)
        return std::nullopt;

    const auto source = realCompleteFile (juce::File (path));

    if (! source.has_value())
        return std::nullopt;

    // The folders are compared by their real paths too: the temporary folder may itself be reached
    // through a link.
    for (const auto& folder : { juce::File::getSpecialLocation (juce::File::tempDirectory), vorn::cache::audioCacheDir() })
        if (liesBelowRealFolder (*source, folder))
            return source;

    return std::nullopt;
}

bool isReadableCacheFile (const juce::File& file)
{
    const auto real = realCompleteFile (file);
    return real.has_value() && liesBelowRealFolder (*real, vorn::cache::audioCacheDir());
}
} // namespace vorn::exports
