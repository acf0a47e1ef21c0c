#pragma once

#include <juce_core/juce_core.h>

namespace vorn::test
{
/** A fresh, empty folder in the system's temporary folder, deleted with everything in it when the
    object goes.
*/
class TempFolder
{
public:
    TempFolder();
    ~TempFolder();

    TempFolder (const TempFolder&) = delete;
    TempFolder& operator= (const TempFolder&) = delete;

    const juce::File& path() const { return folder; }

    /** A file or folder inside; nothing is created. */
    juce::File child (const juce::String& relativePath) const { return folder.getChildFile (relativePath); }

private:
    juce::File folder;
};
} // namespace vorn::test
