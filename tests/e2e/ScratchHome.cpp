/*
 * Builds a throw-away home with a runtime folder and a temporary folder, and gives an environment
 * that sends HOME, the XDG folders and TMPDIR there. The saved sign-in file is found and written
 * through the dev-server helpers, rooted at this home.
 */
#include "ScratchHome.h"

#include "DemoSignIn.h"

#include <cstdlib>
#include <sys/stat.h>

ScratchHome::ScratchHome()
{
    const auto runtimeFolder = folder.child ("run");
    runtimeFolder.createDirectory();
    // The runtime folder is made owner-only (0700), as XDG_RUNTIME_DIR is required to be.
    chmod (runtimeFolder.getFullPathName().toRawUTF8(), 0700);

    temporaryFolder().createDirectory();
}

juce::File ScratchHome::temporaryFolder() const { return folder.child ("tmp"); }

juce::StringPairArray ScratchHome::environment() const
{
    juce::StringPairArray env;
    const auto& home = folder.path();
    env.set ("HOME", home.getFullPathName());
    env.set ("XDG_CONFIG_HOME", home.getChildFile (".config").getFullPathName());
    env.set ("XDG_DATA_HOME", home.getChildFile (".local/share").getFullPathName());
    env.set ("XDG_CACHE_HOME", home.getChildFile (".cache").getFullPathName());
    env.set ("XDG_STATE_HOME", home.getChildFile (".local/state").getFullPathName());
    env.set ("XDG_RUNTIME_DIR", home.getChildFile ("run").getFullPathName());
    env.set ("TMPDIR", temporaryFolder().getFullPathName());

    // X finds its access cookie through HOME unless XAUTHORITY names it.
    if (std::getenv ("XAUTHORITY") == nullptr)
        env.set ("XAUTHORITY", juce::File ("~/.Xauthority").getFullPathName());

    return env;
}

juce::File ScratchHome::credentialsFile() const
{
    return vorn::devserver::savedSignInFile (folder.path());
}

bool ScratchHome::writeCredentials (const juce::String& username, const juce::String& password, const juce::String& serverOrigin) const
{
    return vorn::devserver::writeSavedSignIn (folder.path(), username, password, serverOrigin);
}
