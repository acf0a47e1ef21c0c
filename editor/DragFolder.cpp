#include "editor/DragFolder.h"

#include "editor/AudioCacheFolder.h"

namespace vorn::exports
{
juce::File dragFolder() { return vorn::cache::brindlewaveDataFolder().getChildFile ("dragged"); }

juce::File prepareFileToDrag (const juce::File& source)
{
    const auto folder = dragFolder();
    folder.createDirectory();

    auto destination = folder.getChildFile (source.getFileName());

    if (destination.existsAsFile())
    {
        // Two takes of one length have the same size: only the same bytes make the copy the same file.
        if (source.hasIdenticalContentTo (destination))
            return destination;

        destination = folder.getNonexistentChildFile (destination.getFileNameWithoutExtension(), destination.getFileExtension(), true);
    }

    // A folder at the destination is not stepped round: the copy onto it fails unless it is empty.
    if (source.copyFileTo (destination) && destination.existsAsFile())
        return destination;

    return source;
}
} // namespace vorn::exports
