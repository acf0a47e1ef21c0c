#pragma once

#include <juce_core/juce_core.h>

/** The saved sign-in that the plug-in reads when HOME and XDG_CONFIG_HOME point into a given home
    folder: "credentials.json" in ".config/Brindlewave", readable by its owner only. A saved pair is
    sent only to the server whose origin the file names as its "server".
*/
namespace vorn::devserver
{
juce::File savedSignInFile (const juce::File& home);

/** Replaces the saved sign-in below `home` with this pair, bound to the server at `serverOrigin`. */
bool writeSavedSignIn (const juce::File& home, const juce::String& username, const juce::String& password, const juce::String& serverOrigin);

/** Binds the sign-in saved below `home` to the server at `serverOrigin`, so that the plug-in signs in
    there: the pair already saved, or "demo"/"demo" when there is no complete one.
*/
bool seedDemoSignIn (const juce::File& home, const juce::String& serverOrigin);
} // namespace vorn::devserver
