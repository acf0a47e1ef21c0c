#pragma once

#include <juce_core/juce_core.h>

/** The outcome of a sign-in request. */
struct LoginResult
{
    bool success = false;
    juce::String sessionId; // cleaned session id of the answer (on success)
    juce::String username; // user name that the answer gives (on success)
    int credits = 0; // credit balance that the answer gives (on success)
    juce::String error; // why the sign-in failed (on failure; may be empty)
};
