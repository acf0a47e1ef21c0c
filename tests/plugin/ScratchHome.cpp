#include "tests/plugin/ScratchHome.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <stdexcept>

namespace brindlewave::test
{
namespace
{
    juce::File& scratchHome()
    {
        static juce::File home;
        return home;
    }

    // mkdtemp names and creates the folder in one step, so test programs that ctest runs side by
    // side never share one.
    class ScratchHomeEnvironment : public testing::Environment
    {
    public:
        void SetUp() override
        {
            const auto pattern = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("brindlewave-home-XXXXXX");
            std::string path = pattern.getFullPathName().toStdString();
            ASSERT_NE (::mkdtemp (path.data()), nullptr);

            scratchHome() = juce::File (path);
            ::setenv ("HOME", path.c_str(), 1);
        }

        void TearDown() override { scratchHome().deleteRecursively(); }
    };

    [[maybe_unused]] auto* const environment = testing::AddGlobalTestEnvironment (new ScratchHomeEnvironment());
} // namespace

juce::File freshAppDataFolder()
{
    const auto folder = juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory).getChildFile ("Brindlewave");

    // Never touch a folder outside the scratch home, whatever happened to the environment.
    if (scratchHome() == juce::File() || ! folder.isAChildOf (scratchHome()))
        throw std::runtime_error ("the user application data folder is not inside the scratch home");

    if (folder.isDirectory())
        folder.deleteRecursively();
    else
        folder.deleteFile();

    return folder;
}
} // namespace brindlewave::test
