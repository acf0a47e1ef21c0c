#include "tests/support/TempFolder.h"

#include <cstdlib>
#include <stdexcept>

namespace vorn::test
{
namespace
{
    // mkdtemp picks the name and creates the folder in one step, so test programs running side by side
    // (ctest -j) never end up sharing, or deleting, each other's folder.
    juce::File createUniqueFolder()
    {
        auto pattern = juce::File::getSpecialLocation (juce::File::tempDirectory)
                           .getChildFile ("brindlewave-test-XXXXXX")
                           .getFullPathName()
                           .toStdString();

        if (::mkdtemp (pattern.data()) == nullptr)
            throw std::runtime_error ("TempFolder: cannot create " + pattern);

        return juce::File (pattern);
    }
} // namespace

TempFolder::TempFolder()
    : folder (createUniqueFolder())
{
}

TempFolder::~TempFolder()
{
    folder.deleteRecursively();
}
} // namespace vorn::test
