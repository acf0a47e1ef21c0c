/*
 * Turns a failed answer into a one-line JSON error text and reads a server's retry wait from a
 * JSON body. The server's own non-empty "error" text is rewrapped; otherwise a status message is
 * pasted into a fixed template.
 */
#include "client/ErrorTexts.h"

#include <cmath>

namespace vorn::errors
{
namespace
{
    juce::String fixedForm (const juce::String& message)
    {
        return "{\"success\":false,\"error\":\"" + message + "\"}";
    }

    juce::String statusMessage (int status)
    {
        switch (status)
        {
            case 401:
                return "Session expired - please login again";
            case 402:
                return "Payment required - check your subscription";
            case 403:
                return "Not enough credits or access denied";
            case 404:
                return "Endpoint not found - update Brindlewave to the latest version";
            case 429:
                return "Too many requests - try again in a moment";
            default:
                break;
        }

        if (status >= 500 && status <= 599)
            return "Server temporarily unavailable - retrying in the background";

        return "Server error (" + juce::String (status) + ")";
    }
} // namespace

juce::String buildErrorJson (int status, const juce::String& body)
{
    juce::var parsed;

    if (juce::JSON::parse (body, parsed).wasOk() && parsed.isObject())
    {
        const auto serverText = parsed.getProperty ("error", {}).toString();

        if (serverText.isNotEmpty())
        {
            // Building the object through var lets JSON::toString escape the server's text; the
            // true argument keeps it on one line like the fixed texts.
            auto* object = new juce::DynamicObject();
            juce::var wrapped (object);
            object->setProperty ("success", false);
            object->setProperty ("error", serverText);
            return juce::JSON::toString (wrapped, true);
        }
    }

    return fixedForm (statusMessage (status));
}

int parseRetryAfterMs (const juce::String& body)
{
    juce::var parsed;

    if (! juce::JSON::parse (body, parsed).wasOk() || ! parsed.isObject())
        return 0;

    // Keys are tried in this order, and the first one holding a number decides the result, even
    // one that is held at 0.
    for (const char* key : { "retryAfter", "retry_after", "retryAfterMs" })
    {
        const auto value = parsed.getProperty (key, {});

        if (! (value.isInt() || value.isInt64() || value.isDouble()))
            continue;

        const auto d = static_cast<double> (value);
        // A value above 600 is read as milliseconds already: retryAfter 5 gives 5,000 ms,
        // retryAfter 1500 gives 1,500 ms.
        const bool inMilliseconds = juce::String (key) == "retryAfterMs" || d > 600.0;
        const auto waitMs = std::trunc (inMilliseconds ? d : d * 1000.0);

        // retry_after 120 gives 120,000, held at 60,000; a negative wait gives 0.
        return (int) juce::jlimit (0.0, (double) kMaxRetryAfterMs, waitMs);
    }

    return 0;
}
} // namespace vorn::errors
