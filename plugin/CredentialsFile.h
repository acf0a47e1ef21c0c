#pragma once

#include <juce_core/juce_core.h>

#include <optional>

/** The saved sign-in file "credentials.json" in the "Brindlewave" folder of the user application data
    folder: a JSON object with the string members "username" and "password", shared by every plug-in
    instance of the user account.
*/
namespace vorn::credentials
{
/** Where the file lives; creates nothing. */
juce::File credentialsFile();

/** The pair read from the file, when it is a file whose text is a JSON object. */
struct SavedPair
{
    juce::String username, password;
};
std::optional<SavedPair> readCredentials();

/** Replaces the file with the pair. The file is readable by its owner only at every moment. True when
    the file now holds the pair.
*/
bool writeCredentialsFile (const juce::String& username, const juce::String& password);

/** Deletes the file; a missing file is no error. */
void deleteCredentialsFile();
} // namespace vorn::credentials
