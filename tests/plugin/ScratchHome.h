#pragma once

#include <juce_core/juce_core.h>

/** Every program that links this points HOME at a scratch folder for its whole run (set before the
    first test, removed after the last), so that no test reads or writes the real user's files.
    The user application data folder then lies inside it.
*/
namespace brindlewave::test
{
juce::File scratchHome();

/** The "Brindlewave" folder of the user application data folder, emptied (and removed). */
juce::File freshAppDataFolder();
} // namespace brindlewave::test
