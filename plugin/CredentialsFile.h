#pragma once

#include <juce_core/juce_core.h>

#include <optional>

/** The saved sign-in file "credentials.json" in the "Brindlewave" folder of the user application data
    folder: a JSON object with the string members "username", "password" and "server", shared by every
    plug-in instance of the user account.

    "server" is the origin of the server the pair last signed in to: the pair is sent to no other.
    A file written before the member existed belongs to the default server.
*/
namespace vorn::credentials
{
/** Where the file lives; creates nothing. */
juce::File credentialsFile();

/** The pair read from the file, when it is a file whose text is a JSON object, and the origin of
    its server (that of the default server URL when the file names none).
*/
struct SavedPair
{
    juce::String username, password, server;
};
std::optional<SavedPair> readCredentials();

/** Replaces the file with the pair and its server's origin. The file is readable by its owner only at
    every moment. True when the file now holds them.
*/
bool writeCredentialsFile (const juce::String& username, const juce::String& password, const juce::String& server);

/** Deletes the file; a missing file is no error. */
void deleteCredentialsFile();
} // namespace vorn::credentials
