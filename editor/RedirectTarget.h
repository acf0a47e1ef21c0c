#pragma once

#include <juce_core/juce_core.h>

#include <optional>

/** Where a cache download may go when a server redirects it.

    Only the first address of a download meets the allow-list; a CDN may then send it on to signed
    storage on a host of its own. A redirect is followed only to https, so that a server cannot turn
    a download into a fetch over plain http (of a local address, say) or another scheme, whose answer
    the page would then read from the cache.
*/
namespace vorn::cache
{
/** Most redirects that one cache download follows. */
inline constexpr int kMaxCacheRedirects = 5;

/** True for the statuses by which a server sends a GET elsewhere: 301, 302, 303, 307 and 308. */
bool isRedirectStatus (int status);

/** The address that a redirect from `from` (an https address) with the Location value `location`
    leads to: a relative reference is resolved against `from` as browsers do (RFC 3986, section 5.2),
    the path and query are kept exactly as sent, and a fragment is dropped (it never reaches a
    server). Nothing when the target is not an https address with a host.
*/
std::optional<juce::String> httpsRedirectTarget (const juce::String& from, const juce::String& location);
} // namespace vorn::cache
