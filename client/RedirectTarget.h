#pragma once

#include <juce_core/juce_core.h>

#include <optional>

/** Where a redirect leads: the address a server's Location answer names, resolved against the
    address that was asked for as browsers do.

    The service client and the cache downloads follow redirects themselves wherever what is sent
    along must depend on where it goes: a session goes only to the server that issued it, and a cache
    download goes on only over https.
*/
namespace vorn::redirects
{
/** True for the statuses by which a server sends a request elsewhere: 301, 302, 303, 307 and 308. */
bool isRedirectStatus (int status);

/** The address that a redirect from `from` with the Location value `location` leads to: a relative
    reference is resolved against `from` (RFC 3986, section 5.2), the path and query are kept
    exactly as sent, and a fragment is dropped (it never reaches a server). Nothing when the target
    is not an http or https address with a host.
*/
std::optional<juce::String> webRedirectTarget (const juce::String& from, const juce::String& location);

/** As webRedirectTarget, but only an https address. */
std::optional<juce::String> httpsRedirectTarget (const juce::String& from, const juce::String& location);
} // namespace vorn::redirects
