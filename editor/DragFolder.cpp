#include "editor/DragFolder.h"

#include "editor/AudioCacheFolder.h"
#include "editor/FileCopy.h"

namespace vorn::exports
{
juce::File dragFolder() { return vorn::cache::brindlewaveDataFolder().getChildFile ("dragged"); }

std::optional<juce::File> prepareFileToDrag (const juce::File& source)
{
    const auto opened = vorn::files::RegularFileStream::open (source);

    if (opened == nullptr)
        return std::nullopt;

    const auto folder = dragFolder();
    folder.createDirectory();

    auto destination = folder.getChildFile (source.getFileName());

    if (destination.existsAsFile())
    {
        // Two takes of one length have the same size: only the same bytes make the copy the same file.
        if (vorn::files::hasSameBytes (*opened, destination))
            return destination;

        destination = folder.getNonexistentChildFile (destination.getFileNameWithoutExtension(), destination.getFileExtension(), true);
    }

    // A folder at the destination is not stepped round: the copy onto it fails unless it is empty.
    if (vorn::files::replaceWithCopy (*opened, destination) && destination.existsAsFile())
        return destination;

    return source;
}
} // namespace vorn::exports
