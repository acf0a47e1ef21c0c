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

    int defaultPortOf (const juce::String& lowerCaseScheme)
    {
        if (lowerCaseScheme == "http" || lowerCaseScheme == "ws")
            return 80;

        if (lowerCaseScheme == "https" || lowerCaseScheme == "wss")
            return 443;

        return -1;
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

juce::String normalisedOrigin (const juce::String& url)
{
    const auto schemeEnd = url.indexOf ("://");

    if (schemeEnd <= 0)
        return {};

    const auto scheme = url.substring (0, schemeEnd).toLowerCase();
    auto authority = url.substring (schemeEnd + 3);

    const auto authorityEnd = authority.indexOfAnyOf ("/?#");
    if (authorityEnd >= 0)
        authority = authority.substring (0, authorityEnd);

    authority = authority.fromLastOccurrenceOf ("@", false, false);

    juce::String host, portText;

    if (authority.startsWithChar ('['))
    {
        const auto close = authority.indexOfChar (']');
        if (close < 0)
            return {};

        host = authority.substring (0, close + 1);
        portText = authority.substring (close + 1);
    }
    else
    {
        host = authority.upToFirstOccurrenceOf (":", false, false);
        portText = authority.substring (host.length());
    }

    if (host.isEmpty())
        return {};

    auto origin = scheme + "://" + host.toLowerCase();

    if (portText.startsWithChar (':'))
    {
        const auto port = leadingDecimal (portText.substring (1));

        if (port > 0 && port != defaultPortOf (scheme))
            origin << ":" << port;
    }

    return origin;
}

bool isSameOrigin (const juce::String& url, const juce::String& otherUrl)
{
    const auto origin = normalisedOrigin (url);
    return origin.isNotEmpty() && origin == normalisedOrigin (otherUrl);
}
} // namespace vorn::webui
