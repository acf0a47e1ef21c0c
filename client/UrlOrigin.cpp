/*
 * Reduces an address to a form in which origins can be compared. asReadByTheEngine first strips
 * what a web engine ignores, then normalisedOrigin cuts out the scheme, host and port.
 * isSameOrigin compares two such results, and isSameServer also accepts identical raw text.
 */
#include "client/UrlOrigin.h"

namespace vorn::origin
{
namespace
{
    int defaultPortOf (const juce::String& lowerCaseScheme)
    {
        if (lowerCaseScheme == "http" || lowerCaseScheme == "ws")
            return 80;

        if (lowerCaseScheme == "https" || lowerCaseScheme == "wss")
            return 443;

        // Any other scheme gets -1, which no parsed port equals, so it keeps every explicit
        // positive port.
        return -1;
    }
} // namespace

juce::String asReadByTheEngine (const juce::String& address)
{
    static const auto controlsAndSpace = []
    {
        juce::String characters;
        // Starts at 1 because a zero character would end the string, so the set is the C0 controls
        // 1 to 31 and the space.
        for (juce::juce_wchar c = 1; c <= ' '; ++c)
            characters += c;
        return characters;
    }();

    return address.removeCharacters ("\t\n\r").trimCharactersAtStart (controlsAndSpace).trimCharactersAtEnd (controlsAndSpace);
}

juce::String normalisedOrigin (const juce::String& address)
{
    const auto url = asReadByTheEngine (address);
    const auto schemeEnd = url.indexOf ("://");

    // Using <= 0 also refuses an address that starts with "://", which has no scheme.
    if (schemeEnd <= 0)
        return {};

    const auto scheme = url.substring (0, schemeEnd).toLowerCase();
    auto authority = url.substring (schemeEnd + 3);

    const auto authorityEnd = authority.indexOfAnyOf ("/?#");
    if (authorityEnd >= 0)
        authority = authority.substring (0, authorityEnd);

    // Keeps only what follows the last "@": "user:pw@Host:8080" becomes "Host:8080".
    authority = authority.fromLastOccurrenceOf ("@", false, false);

    juce::String host, portText;

    // The brackets stay in the host, so the colons inside "[::1]:8080" do not split it: host
    // "[::1]", port text ":8080".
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
        // Only the leading digits count. For https, ":443abc" reads 443, which is the default and
        // is dropped; ":0" or a bare ":" adds nothing.
        const auto port = portText.substring (1).initialSectionContainingOnly ("0123456789").getIntValue();

        if (port > 0 && port != defaultPortOf (scheme))
            origin << ":" << port;
    }

    return origin;
}

bool isSameOrigin (const juce::String& url, const juce::String& otherUrl)
{
    const auto origin = normalisedOrigin (url);
    // The emptiness check keeps two hostless addresses from matching each other.
    return origin.isNotEmpty() && origin == normalisedOrigin (otherUrl);
}

bool isSameServer (const juce::String& url, const juce::String& otherUrl)
{
    return url == otherUrl || isSameOrigin (url, otherUrl);
}
} // namespace vorn::origin
