#pragma once

#include <juce_core/juce_core.h>

/** The JSON error texts that a failed request returns in place of an answer body, and the reading of a
    server-given retry wait. Every text is a one-line object {"success": false, "error": message}.
*/
namespace vorn::errors
{
// Fixed texts of the client itself.
inline constexpr const char* kCircuitOpen = R"({"success":false,"error":"Server unreachable (circuit open) - try again shortly"})";
inline constexpr const char* kRequestCancelled = R"({"success":false,"error":"Request cancelled"})";
inline constexpr const char* kGetNotReachable = R"({"success":false,"error":"Server not reachable"})";
inline constexpr const char* kPostNotReachable = R"({"success":false,"error":"Server not reachable - is the server running?"})";
inline constexpr const char* kTimedOut = R"({"success":false,"error":"Server timed out - try again shortly"})";

/** The largest wait that parseRetryAfterMs answers. */
inline constexpr int kMaxRetryAfterMs = 60000;

/** Turns an error answer (status 400 or above) into a JSON error text. The server's own "error" text
    wins; without one the text names the status.
*/
juce::String buildErrorJson (int status, const juce::String& body);

/** Reads the wait that a status 429 answer asks for, in milliseconds from 0 to 60,000; 0 means that
    the answer names no usable wait.
*/
int parseRetryAfterMs (const juce::String& body);
} // namespace vorn::errors
