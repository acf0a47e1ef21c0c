#pragma once

#include <juce_core/juce_core.h>

/** Every program that links ScratchHome.cpp runs with HOME and the XDG folders pointed at a scratch
    folder, from before its first test to after its last: the processor reads the saved sign-in file
    when it is built, and no test may read or write the real user's files. The environment is set
    once, while no test thread exists.
*/
namespace brindlewave::test
{
/** The "Brindlewave" folder of the user application data folder, removed with everything in it. */
juce::File freshAppDataFolder();
} // namespace brindlewave::test
