#pragma once

#include "client/UrlOrigin.h"

#include <juce_core/juce_core.h>

/** Where the web UI lives and how the editor addresses it.

    The base URL comes from the environment every time it is needed, so a host process that changes
    BRINDLEWAVE_WEBUI_URL sees the change at the next probe or reload.
*/
namespace vorn::webui
{
/** BRINDLEWAVE_WEBUI_URL when set and not empty, unchanged; else "https://" and the web UI host. */
juce::String webUiUrl();

/** The page URL for a base URL: "brindlewaveHost=juce" appended as a query parameter, then the
    escaped project id when there is one. Nothing of the base URL is removed or reordered.
*/
juce::String withNativeOutputHostParam (const juce::String& url, const juce::String& projectId);

/** The web UI's health endpoint: the base URL as the web view reads it (spaces around it do not
    count, as they do not for the page), followed by "/health".
*/
juce::String healthUrlOf (const juce::String& baseUrl);

/** The origin the resource provider admits: scheme, "://", host, and ":" with the port when a colon
    follows the host. Query and fragment never count.
*/
juce::String allowedOriginOf (const juce::String& baseUrl);

// The editor's origin check compares origins as the saved sign-in does.
using vorn::origin::isSameOrigin;
using vorn::origin::normalisedOrigin;

/** True for the page that JUCE's web view shows when a load fails: the error message as plain text,
    which runs no script. Its address is "data:text/plain," and the message on Linux, and
    "data:text/plain;charset=UTF-8," and the message on macOS and Windows.
*/
bool isEngineErrorPage (const juce::String& url);
} // namespace vorn::webui
