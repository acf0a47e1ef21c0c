#pragma once

#include <juce_core/juce_core.h>

#include <optional>

/** The files that the page may hand to the host: audio in the cache folder (downloads, captures,
    the trash) and result downloads in the temporary folder.

    The page names a file by its full path. That path may hold "." or ".." components or pass
    through symbolic links, so it is tested by the file's real path: a path that leads outside both
    folders is refused however it is written, and so is a link in the cache that points elsewhere.
*/
namespace vorn::exports
{
/** The file's real path: absolute, with "." and ".." resolved and every symbolic link followed.
    Nothing when the file does not exist or cannot be resolved.
*/
std::optional<juce::File> realPathOf (const juce::File& file);

/** The real file behind `path` when it is a regular file that lies anywhere below the temporary
    folder or the audio cache folder; nothing otherwise.

    Only regular files are handed out: opening a named pipe blocks until some writer comes, and a
    device or socket is no audio file. A path too long for the system to open is refused before
    anything parses it, as JUCE takes time quadratic in its repeated separators to do so.
*/
std::optional<juce::File> exportableSource (const juce::String& path);

/** True when the real file behind `file` is a regular file below the audio cache folder and is
    complete: a link in the cache that leads elsewhere is not the cache's to hand out.
*/
bool isReadableCacheFile (const juce::File& file);
} // namespace vorn::exports
