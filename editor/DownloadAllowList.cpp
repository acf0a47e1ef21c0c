#include "editor/DownloadAllowList.h"

#include "ProductConstants.h"

namespace vorn::cache
{
namespace
{
    juce::String lower (const char* constant) { return juce::String (constant).toLowerCase(); }

    bool isDomainOrSubdomainOf (const juce::String& host, const juce::String& domain)
    {
        return host == domain || host.endsWith ("." + domain);
    }

    /** `host` is in lower case and has no port. */
    bool isAllowedDownloadHost (const juce::String& host)
    {
        for (const auto* exactHost : { brindlewave::kWebUiHost,
                                       brindlewave::kCdnHost,
                                       brindlewave::kWebsiteHost,
                                       brindlewave::kProductDomain,
                                       brindlewave::kApiHost })
            if (host == lower (exactHost))
                return true;

        return isDomainOrSubdomainOf (host, lower (brindlewave::kServiceDomain))
               || isDomainOrSubdomainOf (host, lower (brindlewave::kServiceMediaDomain));
    }
} // namespace

bool isAllowedDownloadUrl (const juce::String& url)
{
    if (! url.startsWithIgnoreCase ("https://"))
        return false;

    // User information ("name@") could make the host that is checked differ from the one reached.
    const auto authority = url.fromFirstOccurrenceOf ("://", false, false).upToFirstOccurrenceOf ("/", false, false);

    if (authority.containsChar ('@'))
        return false;

    // JUCE's parsing sets query and fragment aside; the domain then ends at the first "/" or ":".
    return isAllowedDownloadHost (juce::URL (url).getDomain().toLowerCase());
}
} // namespace vorn::cache
