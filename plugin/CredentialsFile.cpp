#include "plugin/CredentialsFile.h"

#include "client/UrlOrigin.h"
#include "plugin/ExclusiveFileOutput.h"
#include "plugin/PluginProcessor.h"

#include <cstdio>

namespace vorn::credentials
{
namespace
{
    juce::File appDataFolder()
    {
        return juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory).getChildFile ("Brindlewave");
    }

    // Writes `bytes` to a new file created for its owner only, and fails rather than reuse or follow
    // anything already at that path.
    bool writeOwnerOnlyFile (const juce::File& file, const juce::MemoryBlock& bytes)
    {
        ExclusiveFileOutput out (file);
        const bool written = out.write (bytes.getData(), bytes.getSize()) && out.flushToDisk();
        return out.close() && written;
    }
} // namespace

juce::File credentialsFile()
{
    return appDataFolder().getChildFile ("credentials.json");
}

std::optional<SavedPair> readCredentials()
{
    const auto file = credentialsFile();

    if (! file.existsAsFile())
        return std::nullopt;

    const auto parsed = juce::JSON::parse (file.loadFileAsString());

    // Only an object counts: a JSON array also answers isObject() in JUCE, so ask for the object.
    const auto* object = parsed.getDynamicObject();

    if (object == nullptr)
        return std::nullopt;

    const auto server = object->hasProperty ("server") ? object->getProperty ("server").toString()
                                                       : vorn::origin::normalisedOrigin (VornApiClient::defaultServerUrl());

    return SavedPair { object->getProperty ("username").toString(), object->getProperty ("password").toString(), server };
}

bool writeCredentialsFile (const juce::String& username, const juce::String& password, const juce::String& server)
{
    const auto folder = appDataFolder();

    if (! folder.isDirectory() && ! folder.createDirectory().wasOk())
        return false;

    auto* object = new juce::DynamicObject();
    const juce::var pair (object);
    object->setProperty ("username", username);
    object->setProperty ("password", password);
    object->setProperty ("server", server);

    // The multi-line form with CR LF line ends, as JUCE's own text-file writer produces it.
    const auto text = juce::JSON::toString (pair, false).replace ("\r\n", "\n").replace ("\n", "\r\n");
    juce::MemoryBlock bytes (text.toRawUTF8(), text.getNumBytesAsUTF8());

    // The password must never be readable by others: write a new owner-only file beside the target,
    // then move it over the target in one step.
    const auto target = credentialsFile();
    const auto temporary = folder.getChildFile (".credentials.json." + juce::Uuid().toString() + ".tmp");

    if (! writeOwnerOnlyFile (temporary, bytes))
    {
        temporary.deleteFile();
        return false;
    }

    if (::rename (temporary.getFullPathName().toRawUTF8(), target.getFullPathName().toRawUTF8()) != 0)
    {
        temporary.deleteFile();
        return false;
    }

    return target.existsAsFile() && target.getSize() > 0;
}

void deleteCredentialsFile()
{
    credentialsFile().deleteFile();
}
} // namespace vorn::credentials

void VornGeneratorProcessor::readCredentialsFile()
{
    const auto pair = vorn::credentials::readCredentials();

    if (! pair)
        return;

    const std::lock_guard<std::mutex> lock (stateMutex);
    savedUsername = pair->username;
    savedPassword = pair->password;
    savedServerOrigin = pair->server;
}
