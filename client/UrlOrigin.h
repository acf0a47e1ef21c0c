#pragma once

#include <juce_core/juce_core.h>

/** The origin of a URL (scheme, host and port), in the one form in which origins are compared: by
    the editor, to serve only the web UI's own page, and by the saved sign-in, which goes only to the
    server it belongs to.
*/
namespace vorn::origin
{
/** The origin of `address` in a form fit for comparison: lower-case scheme and host, user information
    and the scheme's default port dropped. The address is first read as a web engine reads it, so
    control characters and spaces around it and line breaks and tabs within it do not count. Empty
    when the URL names no host (data:, about:, file:), so such a page never matches anything.
*/
juce::String normalisedOrigin (const juce::String& address);

/** `address` as a web engine reads it before parsing: C0 control characters and spaces at either end
    stripped, tabs and line breaks removed wherever they are. The web view loads and reports an
    address in this form.
*/
juce::String asReadByTheEngine (const juce::String& address);

/** True when both URLs have the same non-empty normalised origin. */
bool isSameOrigin (const juce::String& url, const juce::String& otherUrl);

/** True when both URLs name the same server: the same origin, or the very same text (an address
    without a readable origin, such as one without a scheme, which the transport still reaches).
*/
bool isSameServer (const juce::String& url, const juce::String& otherUrl);
} // namespace vorn::origin
