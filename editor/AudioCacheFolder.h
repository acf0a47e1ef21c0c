#pragma once

#include <juce_core/juce_core.h>

#include <optional>

/** The local audio cache: the folder "audio_cache" in the "Brindlewave" folder of the user
    application data folder, and the rule by which the page names a file in it.

    The page names a cached file by a plain file name of its own choice. A name is accepted only
    when it is not empty, holds no "/", no backslash and no ".." anywhere, and the file it names
    lies directly inside the cache folder (which refuses "." and a leading "~", both of which JUCE
    would read as another place). Names are compared exactly, case included.
*/
namespace vorn::cache
{
/** The longest cache name that downloadAndCache accepts, in Unicode code points. */
inline constexpr int kMaxCacheNameLength = 200;

/** The hidden folder of the cache folder where downloads write until they are complete: a folder,
    so no listing shows it, and no function acting on a cache name can reach inside it.
*/
inline constexpr const char* kPartFolderName = ".downloading";

/** The cache folder's trash, which holds files as token + "__" + cache name. */
inline constexpr const char* kTrashFolderName = ".trash";

/** The "Brindlewave" folder of the user application data folder; creates nothing. */
juce::File brindlewaveDataFolder();

/** The audio cache folder, created (with its parents) when missing. It is returned whether or not
    the creation succeeded. The first call for a folder in the process also starts the removal of
    the part files that a crash left there (removeStalePartFilesOnce).
*/
juce::File audioCacheDir();

/** A new file of the part folder, in which one writer (a download, a capture) writes `target` (a
    file of the cache folder) before moving it onto its name. Its name is a fresh random id, so it
    belongs to that writer alone: the cache folder is shared by every process of the user (a
    Standalone beside a host, hosts that run plug-ins in processes of their own), and two of them may
    write the same name at once. Only the writer renames or deletes it; a crash leaves it to
    removeStalePartFilesOnce. The id also keeps the name short whatever the length of the cache name.
*/
juce::File uniquePartFileFor (const juce::File& target);

/** Moves a complete part file onto `target` in one rename, so that the name holds either what it
    held before or the whole new file, never a part of it. False when the move failed.
*/
bool movePartFileOnto (const juce::File& partFile, const juce::File& target);

/** The trash folder of the cache; nothing is created. */
juce::File trashFolder();

/** The file's last modification in milliseconds since 1970; 0 when it cannot be read. */
juce::int64 lastModifiedMs (const juce::File& file);

/** Not empty, and no "/", backslash or ".." anywhere in it. */
bool isPlainCacheName (const juce::String& name);

/** The file of a cache name: a plain name (isPlainCacheName) whose file lies inside the cache
    folder; nothing otherwise. The file need not exist.
*/
std::optional<juce::File> cacheFileFor (const juce::String& name);

/** A plain name whose file lies inside the cache folder, exists and is not a folder: the file of a
    name that the functions acting on an existing cache file accept; nothing otherwise.
*/
std::optional<juce::File> existingCacheFile (const juce::String& name);
} // namespace vorn::cache
