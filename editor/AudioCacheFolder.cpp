#include "editor/AudioCacheFolder.h"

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
    return folder;
}

bool isPlainCacheName (const juce::String& name)
{
    return name.isNotEmpty() && ! name.containsChar ('/') && ! name.containsChar ('\\') && ! name.contains ("..");
}

std::optional<juce::File> childInsideFolder (const juce::File& folder, const juce::String& name)
{
    auto child = folder.getChildFile (name);

    if (! child.isAChildOf (folder))
        return std::nullopt;

    return child;
}

std::optional<juce::File> existingCacheFile (const juce::String& name)
{
    if (! isPlainCacheName (name))
        return std::nullopt;

    const auto folder = audioCacheDir();
    const auto file = folder.getChildFile (name);

    if (! file.exists() || file.isDirectory() || ! file.isAChildOf (folder))
        return std::nullopt;

    return file;
}
} // namespace vorn::cache
