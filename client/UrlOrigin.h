#pragma once

#include <juce_core/juce_core.h>

/** The origin of a URL (scheme, host and port), in the one form in which origins are compared: by
    the editor, to serve only the web UI's own page, and by the saved sign-in, which goes only to the
    server it belongs to.
*/
namespace vorn::origin
{
/** The origin of `url` in a form fit for comparison: lower-case scheme and host, user information
    and the scheme's default port dropped. Empty when the URL names no host (data:, about:, file:),
    so such a page never matches anything.
*/
juce::String normalisedOrigin (const juce::String& url);

/** True when both URLs have the same non-empty normalised origin. */
bool isSameOrigin (const juce::String& url, const juce::String& otherUrl);
} // namespace vorn::origin
