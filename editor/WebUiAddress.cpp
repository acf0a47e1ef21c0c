#include "editor/WebUiAddress.h"

#include "ProductConstants.h"

#include <cstdlib>

namespace vorn::webui
{
namespace
{
    /** The decimal number at the start of `text`; 0 when it starts with no digit. */
    int leadingDecimal (const juce::String& text)
    {
        return text.initialSectionContainingOnly ("0123456789").getIntValue();
    }
} // namespace

juce::String webUiUrl()
{
    if (const auto* fromEnvironment = std::getenv ("BRINDLEWAVE_WEBUI_URL"); fromEnvironment != nullptr && *fromEnvironment != 0)
        return juce::String::fromUTF8 (fromEnvironment);

    return juce::String ("https://") + brindlewave::kWebUiHost;
}

juce::String withNativeOutputHostParam (const juce::String& url, const juce::String& projectId)
{
    auto pageUrl = url + (url.containsChar ('?') ? "&" : "?") + "brindlewaveHost=juce";

    if (projectId.isNotEmpty())
        pageUrl << "&projectId=" << juce::URL::addEscapeChars (projectId, false);

    return pageUrl;
}

juce::String healthUrlOf (const juce::String& baseUrl)
{
    // curl refuses an address with a space before it; the web view loads it all the same.
    return vorn::origin::asReadByTheEngine (baseUrl) + "/health";
}

juce::String allowedOriginOf (const juce::String& baseUrl)
{
    // juce::URL sets the fragment and the query aside; what stays is scheme, authority and path.
    const juce::URL parsed (baseUrl);
    const auto withoutQuery = parsed.toString (false);
    const auto host = parsed.getDomain();

    const auto schemeEnd = withoutQuery.indexOf ("://");
    auto origin = (schemeEnd >= 0 ? withoutQuery.substring (0, schemeEnd) : juce::String()) + "://" + host;

    const auto netLocationStart = schemeEnd >= 0 ? schemeEnd + 3 : 0;
    const auto hostStart = withoutQuery.indexOf (netLocationStart, host);
    const auto afterHost = withoutQuery.substring (hostStart + host.length());

    if (afterHost.startsWithChar (':'))
        origin << ":" << leadingDecimal (afterHost.substring (1));

    return origin;
}

bool isEngineErrorPage (const juce::String& url)
{
    for (const auto* prefix : { "data:text/plain,", "data:text/plain;charset=UTF-8," })
        if (url.startsWithIgnoreCase (prefix))
            return true;

    return false;
}
} // namespace vorn::webui
