#pragma once

#include "editor/NativeCall.h"

/** Native functions for the sign-in state and the page's workspace text.

    The page never passes a password and never receives one: sign-in always uses the pair the
    processor holds, and its outcome reaches the page only through later getAuthState answers.
*/
namespace vorn::bridge
{
/** {username, hasSavedPassword: true}, or null unless both user name and password are saved. */
void getSavedCredentials (const NativeCall&);

/** {loggedIn, username}: whether the service client holds a session, and who signed in last. */
void getAuthState (const NativeCall&);

/** {success: true} once a sign-in with the saved pair has been started, or the refusal; also when the
    current server URL is not of the origin the pair belongs to, in which case nothing is sent.
*/
void loginWithSavedCredentials (const NativeCall&);

/** Forgets the saved pair and deletes the saved sign-in file; the current session stays. true. */
void clearSavedCredentials (const NativeCall&);

/** Keeps a workspace text within the bound a restored project applies (262,144 UTF-8 bytes). true when it was kept; false for a
    missing or non-string argument and for a longer text, which leaves the kept text unchanged.
*/
void saveWorkspaceState (const NativeCall&);

/** The kept workspace text (empty when none). */
void getWorkspaceState (const NativeCall&);

/** getAuthState's answer when it does not serve the page: {loggedIn: false, username: ""}. */
juce::var signedOutAuthState();

/** loginWithSavedCredentials' refusal: {success: false, error: "No saved credentials"}. */
juce::var noSavedCredentialsAnswer();
} // namespace vorn::bridge
