#pragma once

#include "tests/support/ScopedHomeFolder.h"

#include <optional>
#include <string>

/** A scratch home folder (for the saved sign-in file) and a scratch temporary folder (TMPDIR, where the
    result downloads go), so that nothing reaches the real ones. Process-wide: create it while no
    worker runs.
*/
class ScratchEnvironment
{
public:
    ScratchEnvironment();
    ~ScratchEnvironment();

    juce::File home() const { return homeFolder.home(); }
    juce::File temp() const { return tempFolder.path(); }
    juce::File credentialsFile() const { return homeFolder.applicationDataFolder().getChildFile ("Brindlewave/credentials.json"); }

private:
    vorn::test::ScopedHomeFolder homeFolder;
    vorn::test::TempFolder tempFolder;
    std::optional<std::string> previousTmp;
};
