#pragma once

#include "client/LoginResult.h"
#include "client/TaskStatusResult.h"

/** How the client reads the service's answers: the answer text of a request (the server's body, or
    the client's JSON error text) made into the record the request returns. Nothing here touches a
    client or the network, so every kind of answer can be read on its own, also by the fuzzer.
*/
namespace vorn::answers
{
/** The sign-in answer. The session id is cleaned; handing it to the client is the caller's job. */
LoginResult readLoginAnswer (const juce::String& answer);

/** The credit balance of a credits answer, or -1 when it gives none. */
int readCreditsAnswer (const juce::String& answer);

/** The task-status answer. */
TaskStatusResult readTaskStatusAnswer (const juce::String& answer);
} // namespace vorn::answers
