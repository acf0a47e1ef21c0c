/*
 * Points HOME and the four XDG base variables at folders inside a TempFolder for the object's
 * life. Before it overwrites a variable, point records that variable's earlier value, or that it
 * was unset, in `previous`, and the destructor puts those values back.
 */
#include "tests/support/ScopedHomeFolder.h"

#include <cstdlib>

namespace vorn::test
{
ScopedHomeFolder::ScopedHomeFolder()
{
    const auto home = folder.path();
    point ("HOME", home);
    point ("XDG_CONFIG_HOME", home.getChildFile (".config"));
    point ("XDG_DATA_HOME", home.getChildFile (".local/share"));
    point ("XDG_STATE_HOME", home.getChildFile (".local/state"));
    point ("XDG_CACHE_HOME", home.getChildFile (".cache"));
}

ScopedHomeFolder::~ScopedHomeFolder()
{
    // Restoring in reverse order means that a variable pointed more than once ends with the value
    // it had before the first change.
    for (auto it = previous.rbegin(); it != previous.rend(); ++it)
    {
        // An empty optional means the variable did not exist before, so it is removed rather than
        // set to an empty string.
        if (it->second.has_value())
            ::setenv (it->first.c_str(), it->second->c_str(), 1);
        else
            ::unsetenv (it->first.c_str());
    }
}

juce::File ScopedHomeFolder::applicationDataFolder() const
{
    return juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory);
}

void ScopedHomeFolder::point (const char* variable, const juce::File& target)
{
    const char* old = std::getenv (variable);
    previous.emplace_back (variable, old != nullptr ? std::optional<std::string> (old) : std::nullopt);

    // The folder is created before the variable points at it, so code that reads the variable
    // finds an existing folder.
    target.createDirectory();
    ::setenv (variable, target.getFullPathName().toRawUTF8(), 1);
}
} // namespace vorn::test
