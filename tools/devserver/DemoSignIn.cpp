/*
 * Writes the JSON sign-in file that the plug-in reads below a home folder: writeSavedSignIn stores
 * a username, password and server origin, and seedDemoSignIn rebinds a saved complete pair to a
 * new origin or falls back to "demo"/"demo".
 */
#include "DemoSignIn.h"

#include <sys/stat.h>

namespace vorn::devserver
{
juce::File savedSignInFile (const juce::File& home)
{
    return home.getChildFile (".config").getChildFile ("Brindlewave").getChildFile ("credentials.json");
}

bool writeSavedSignIn (const juce::File& home, const juce::String& username, const juce::String& password, const juce::String& serverOrigin)
{
    // The var takes ownership of the object, so the properties set after it still end up in the
    // JSON written below.
    auto* pair = new juce::DynamicObject();
    const juce::var json (pair);
    pair->setProperty ("username", username);
    pair->setProperty ("password", password);
    pair->setProperty ("server", serverOrigin);

    const auto file = savedSignInFile (home);
    // Each step runs only if the one before succeeded, so any failure gives false; mode 0600
    // leaves the file readable and writable by its owner only.
    return file.getParentDirectory().createDirectory()
           && file.replaceWithText (juce::JSON::toString (json, false))
           && chmod (file.getFullPathName().toRawUTF8(), 0600) == 0;
}

bool seedDemoSignIn (const juce::File& home, const juce::String& serverOrigin)
{
    // A missing or unparsable file gives a void var, whose properties read as empty strings, so it
    // falls through to the demo pair.
    const auto saved = juce::JSON::parse (savedSignInFile (home));
    const auto username = saved["username"].toString();
    const auto password = saved["password"].toString();

    // One empty half is enough: a saved username with an empty password is replaced by
    // "demo"/"demo".
    if (username.isEmpty() || password.isEmpty())
        return writeSavedSignIn (home, "demo", "demo", serverOrigin);

    return writeSavedSignIn (home, username, password, serverOrigin);
}
} // namespace vorn::devserver
