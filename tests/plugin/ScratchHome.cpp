#include "tests/plugin/ScratchHome.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace brindlewave::test
{
namespace
{
    juce::File& scratchFolder()
    {
        static juce::File folder;
        return folder;
    }

    // HOME is set once, before any test runs and before any thread of a test exists.
    class ScratchHomeEnvironment : public testing::Environment
    {
    public:
        void SetUp() override
        {
            scratchFolder() = juce::File::createTempFile ("brindlewave-home");
            ASSERT_TRUE (scratchFolder().createDirectory().wasOk());
            ::setenv ("HOME", scratchFolder().getFullPathName().toRawUTF8(), 1);
        }

        void TearDown() override { scratchFolder().deleteRecursively(); }
    };

    [[maybe_unused]] auto* const environment = testing::AddGlobalTestEnvironment (new ScratchHomeEnvironment());
} // namespace

juce::File scratchHome()
{
    return scratchFolder();
}

juce::File freshAppDataFolder()
{
    const auto folder = juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory).getChildFile ("Brindlewave");

    // Never touch a folder outside the scratch home, whatever happened to HOME.
    if (! folder.isAChildOf (scratchHome()))
        throw std::runtime_error ("the user application data folder is not inside the scratch home");

    if (folder.isDirectory())
        folder.deleteRecursively();
    else
        folder.deleteFile();

    return folder;
}
} // namespace brindlewave::test
