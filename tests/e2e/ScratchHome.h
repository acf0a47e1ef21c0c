#pragma once

#include "tests/support/TempFolder.h"

/** A throw-away home folder for a program started by a test, so that nothing it writes (its settings, the
    saved sign-in, WebKit's caches) reaches the real home folder. Deleted with the object.
*/
class ScratchHome
{
public:
    ScratchHome();

    const juce::File& getFolder() const { return folder.path(); }

    /** HOME, the XDG folders and TMPDIR, all inside the scratch folder. */
    juce::StringPairArray environment() const;

    /** The program's temporary folder (TMPDIR); the rest of the scratch folder lies outside it. */
    juce::File temporaryFolder() const;

    /** The saved sign-in file as the plug-in reads it from this home. */
    juce::File credentialsFile() const;

    /** Writes the saved sign-in file, readable by its owner only, for the server at `serverOrigin`. */
    bool writeCredentials (const juce::String& username, const juce::String& password, const juce::String& serverOrigin) const;

private:
    vorn::test::TempFolder folder;

    JUCE_DECLARE_NON_COPYABLE (ScratchHome)
};
