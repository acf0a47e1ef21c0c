#include "editor/ExportSource.h"

#include "editor/AudioCacheFolder.h"

#include <cstdlib>
#include <memory>

namespace vorn::exports
{
std::optional<juce::File> realPathOf (const juce::File& file)
{
    const std::unique_ptr<char, decltype (&std::free)> resolved (::realpath (file.getFullPathName().toRawUTF8(), nullptr), &std::free);

    if (resolved == nullptr)
        return std::nullopt;

    return juce::File (juce::CharPointer_UTF8 (resolved.get()));
}

std::optional<juce::File> exportableSource (const juce::String& path)
{
    if (path.isEmpty())
        return std::nullopt;

    const auto source = realPathOf (juce::File (path));

    if (! source.has_value() || ! source->existsAsFile())
        return std::nullopt;

    // A download's bytes are handed out only once they are complete, under their cache name.
    const auto partFolder = realPathOf (vorn::cache::audioCacheDir().getChildFile (vorn::cache::kPartFolderName));

    if (partFolder.has_value() && source->isAChildOf (*partFolder))
        return std::nullopt;

    // The folders are compared by their real paths too: the temporary folder may itself be reached
    // through a link.
    for (const auto& folder : { juce::File::getSpecialLocation (juce::File::tempDirectory), vorn::cache::audioCacheDir() })
        if (const auto realFolder = realPathOf (folder); realFolder.has_value() && source->isAChildOf (*realFolder))
            return source;

    return std::nullopt;
}
} // namespace vorn::exports
