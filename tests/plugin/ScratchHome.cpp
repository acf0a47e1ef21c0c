/*
 * Gives a test program a scratch home folder for its whole run and a way to clear the app data
 * folder inside it. A global gtest environment creates the ScopedHomeFolder before the first test
 * and destroys it after the last. freshAppDataFolder refuses to act outside that home, then
 * removes whatever sits at the folder's path.
 */
#include "tests/plugin/ScratchHome.h"

#include "tests/support/ScopedHomeFolder.h"

#include <gtest/gtest.h>

#include <optional>
#include <stdexcept>

namespace brindlewave::test
{
namespace
{
    std::optional<vorn::test::ScopedHomeFolder>& scratchHome()
    {
        // A function-local static, so it exists before the environment below is registered during
        // static initialisation.
        static std::optional<vorn::test::ScopedHomeFolder> home;
        return home;
    }

    class ScratchHomeEnvironment : public testing::Environment
    {
    public:
        void SetUp() override { scratchHome().emplace(); }
        void TearDown() override { scratchHome().reset(); }
    };

    // Registered at namespace scope, so gtest runs its SetUp before any test; gtest takes
    // ownership of the object.
    [[maybe_unused]] auto* const environment = testing::AddGlobalTestEnvironment (new ScratchHomeEnvironment());
} // namespace

juce::File freshAppDataFolder()
{
    const auto folder = juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory).getChildFile ("Brindlewave");

    // Never touch a folder outside the scratch home, whatever happened to the environment.
    if (! scratchHome().has_value() || ! folder.isAChildOf (scratchHome()->home()))
        throw std::runtime_error ("the user application data folder is not inside the scratch home");

    if (folder.isDirectory())
        folder.deleteRecursively();
    else
        folder.deleteFile();

    return folder;
}
} // namespace brindlewave::test
