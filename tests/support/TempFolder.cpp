#include "tests/support/TempFolder.h"

#include <stdexcept>

namespace vorn::test
{
TempFolder::TempFolder()
    : folder (juce::File::getSpecialLocation (juce::File::tempDirectory)
                  .getNonexistentChildFile ("brindlewave-test-", {}, false))
{
    if (! folder.createDirectory())
        throw std::runtime_error ("TempFolder: cannot create " + folder.getFullPathName().toStdString());
}

TempFolder::~TempFolder()
{
    folder.deleteRecursively();
}
} // namespace vorn::test
