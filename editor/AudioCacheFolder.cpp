/*
 * Locates the audio cache folder and turns names the page gives into files inside it. It also
 * provides the part-file and rename steps a writer uses to put a complete file under its name.
 */
#include "editor/AudioCacheFolder.h"

#include "editor/StalePartFiles.h"

#include <cstdio>
#include <sys/stat.h>

namespace vorn::cache
{
juce::File brindlewaveDataFolder()
{
    return juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory).getChildFile ("Brindlewave");
}

juce::File audioCacheDir()
{
    auto folder = brindlewaveDataFolder().getChildFile ("audio_cache");
    folder.createDirectory();
    // This runs on every lookup of the folder, so it relies on removeStalePartFilesOnce to act
    // only the first time.
    removeStalePartFilesOnce (folder);
    return folder;
}

juce::File uniquePartFileFor (const juce::File& target)
{
    return target.getSiblingFile (kPartFolderName).getChildFile (juce::Uuid().toDashedString());
}

bool movePartFileOnto (const juce::File& partFile, const juce::File& target)
{
    // A nonzero result means the rename failed; it becomes false and the part file stays where it
    // was.
    return std::rename (partFile.getFullPathName().toRawUTF8(), target.getFullPathName().toRawUTF8()) == 0;
}

juce::File trashFolder()
{
    return audioCacheDir().getChildFile (kTrashFolderName);
}

juce::int64 lastModifiedMs (const juce::File& file)
{
#if JUCE_LINUX
    // JUCE reads whole seconds here; the file system keeps the milliseconds.
    struct stat info
    {
    };

    if (::stat (file.getFullPathName().toRawUTF8(), &info) != 0)
        return 0;

    // Combines seconds and nanoseconds: 12 s and 345678901 ns give 12345 ms.
    return (juce::int64) info.st_mtim.tv_sec * 1000 + info.st_mtim.tv_nsec / 1000000;
#else
    return file.getLastModificationTime().toMilliseconds();
#endif
}

bool isPlainCacheName (const juce::String& name)
{
    return name.isNotEmpty() && ! name.containsChar ('/') && ! name.containsChar ('\\') && ! name.contains ("..");
}

std::optional<juce::File> cacheFileFor (const juce::String& name)
{
    if (! isPlainCacheName (name))
        return std::nullopt;

    const auto folder = audioCacheDir();
    auto file = folder.getChildFile (name);

    // A second guard after the name rules, since getChildFile can still resolve some names, such
    // as ".", to a place that is not a child.
    if (! file.isAChildOf (folder))
        return std::nullopt;

    return file;
}

std::optional<juce::File> existingCacheFile (const juce::String& name)
{
    auto file = cacheFileFor (name);

    // A folder of that name is refused as well, so callers get either a non-folder file or
    // nothing.
    if (! file.has_value() || ! file->exists() || file->isDirectory())
        return std::nullopt;

    return file;
}
} // namespace vorn::cache
