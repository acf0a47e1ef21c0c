#include "ScratchHome.h"

#include <sys/stat.h>

ScratchHome::ScratchHome()
    : folder (juce::File::getSpecialLocation (juce::File::tempDirectory)
                  .getNonexistentChildFile ("brindlewave-e2e-home", "", false))
{
    folder.createDirectory();
    folder.getChildFile ("run").createDirectory();
    folder.getChildFile ("run").setExecutePermission (true);
    chmod (folder.getChildFile ("run").getFullPathName().toRawUTF8(), 0700);
}

ScratchHome::~ScratchHome() { folder.deleteRecursively(); }

juce::StringPairArray ScratchHome::environment() const
{
    juce::StringPairArray env;
    env.set ("HOME", folder.getFullPathName());
    env.set ("XDG_CONFIG_HOME", folder.getChildFile (".config").getFullPathName());
    env.set ("XDG_DATA_HOME", folder.getChildFile (".local/share").getFullPathName());
    env.set ("XDG_CACHE_HOME", folder.getChildFile (".cache").getFullPathName());
    env.set ("XDG_STATE_HOME", folder.getChildFile (".local/state").getFullPathName());
    env.set ("XDG_RUNTIME_DIR", folder.getChildFile ("run").getFullPathName());
    return env;
}

juce::File ScratchHome::credentialsFile() const
{
    return folder.getChildFile (".config/Brindlewave/credentials.json");
}

bool ScratchHome::writeCredentials (const juce::String& username, const juce::String& password) const
{
    auto* pair = new juce::DynamicObject();
    pair->setProperty ("username", username);
    pair->setProperty ("password", password);

    const auto file = credentialsFile();
    return file.getParentDirectory().createDirectory()
           && file.replaceWithText (juce::JSON::toString (juce::var (pair), true))
           && chmod (file.getFullPathName().toRawUTF8(), 0600) == 0;
}
