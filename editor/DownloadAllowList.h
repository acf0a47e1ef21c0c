#pragma once

#include <juce_core/juce_core.h>

/** The addresses from which the audio cache downloads: https only, no user information in the
    authority, and a host of the product (the web UI, the CDN, the web site, the product domain, the
    API) or of the generation service's two domains, any subdomain of those included.

    The list is fixed when the plug-in is built: it does not follow a web UI address set through
    BRINDLEWAVE_WEBUI_URL. Port, path and query play no part.
*/
namespace vorn::cache
{
/** True when the cache may download from `url`. */
bool isAllowedDownloadUrl (const juce::String& url);
} // namespace vorn::cache
