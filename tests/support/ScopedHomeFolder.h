#pragma once

#include "tests/support/TempFolder.h"

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace vorn::test
{
/** Points HOME and the XDG base folders into a fresh temporary folder for the object's life, so that
    code using the user's home or application data folder (JUCE on Linux: ~/.config) never touches
    the real one. The previous values come back on destruction.

    The environment is process-wide: create and destroy this while no other thread reads it.
*/
class ScopedHomeFolder
{
public:
    ScopedHomeFolder();
    ~ScopedHomeFolder();

    ScopedHomeFolder (const ScopedHomeFolder&) = delete;
    ScopedHomeFolder& operator= (const ScopedHomeFolder&) = delete;

    juce::File home() const { return folder.path(); }

    /** JUCE's user application data folder while this object lives (it exists). */
    juce::File applicationDataFolder() const;

private:
    void point (const char* variable, const juce::File& target);

    TempFolder folder;
    std::vector<std::pair<std::string, std::optional<std::string>>> previous;
};
} // namespace vorn::test
