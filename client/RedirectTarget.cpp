/*
 * Resolves a redirect's Location value against the requested address by splitting both into
 * scheme, authority, path and query, combining them as RFC 3986 section 5.2 does, and removing dot
 * segments from the path. The result is accepted only as an http or https address with a non-empty
 * host and rebuilt as text; the https variant also rejects plain http.
 */
#include "client/RedirectTarget.h"

namespace vorn::redirects
{
namespace
{
    /** An address or relative reference, split into its parts (RFC 3986, appendix B). */
    struct Reference
    {
        std::optional<juce::String> scheme, authority, query;
        juce::String path;
    };

    bool isSchemeCharacter (juce::juce_wchar c, bool first)
    {
        return juce::CharacterFunctions::isLetter (c) || (! first && (juce::CharacterFunctions::isDigit (c) || c == '+' || c == '-' || c == '.'));
    }

    Reference split (juce::String text)
    {
        Reference reference;

        // The fragment goes first: it may hold any of the other parts' delimiters.
        text = text.upToFirstOccurrenceOf ("#", false, false);

        if (const auto colon = text.indexOfChar (':'); colon > 0)
        {
            bool isScheme = true;

            for (int i = 0; i < colon && isScheme; ++i)
                isScheme = isSchemeCharacter (text[i], i == 0);

            if (isScheme)
            {
                reference.scheme = text.substring (0, colon).toLowerCase();
                text = text.substring (colon + 1);
            }
        }

        if (text.startsWith ("//"))
        {
            // The authority runs to the next slash or question mark: "//host?x" gives "host",
            // leaving "?x" for the query.
            const auto end = text.indexOfAnyOf ("/?", 2);
            reference.authority = text.substring (2, end < 0 ? text.length() : end);
            text = end < 0 ? juce::String() : text.substring (end);
        }

        if (const auto question = text.indexOfChar ('?'); question >= 0)
        {
            reference.query = text.substring (question + 1);
            text = text.substring (0, question);
        }

        reference.path = text;
        return reference;
    }

    /** The path without its "." and ".." segments (RFC 3986, section 5.2.4), in one pass over its
        segments: a redirect's address comes from the server, and may be long.
    */
    juce::String removeDotSegments (const juce::String& path)
    {
        const bool absolute = path.startsWithChar ('/');
        juce::StringArray segments;
        segments.addTokens (absolute ? path.substring (1) : path, "/", {});

        juce::StringArray kept;

        for (int i = 0; i < segments.size(); ++i)
        {
            const auto& segment = segments[i];
            const bool isLast = i == segments.size() - 1;

            // A ".." drops the segment kept before it: in "/a/b/../c/." the kept list goes a, then
            // a b, then a, then a c.
            if (segment == "..")
                kept.strings.removeLast();

            // A path that ends in a dot segment names a folder: it keeps its closing slash.
            if (segment == "." || segment == "..")
            {
                // An empty last segment makes the join end in a slash, so "/a/b/../c/." gives
                // "/a/c/".
                if (isLast)
                    kept.add ({});
            }
            else
            {
                kept.add (segment);
            }
        }

        return (absolute ? "/" : "") + kept.joinIntoString ("/");
    }

    /** The relative path `path` taken from the folder of `base`'s path. */
    juce::String merge (const Reference& base, const juce::String& path)
    {
        if (base.authority.has_value() && base.path.isEmpty())
            return "/" + path;

        // Everything after the base path's last slash is replaced: "/a/b" with "c" gives "/a/c";
        // with no slash the -1 leaves an empty prefix.
        return base.path.substring (0, base.path.lastIndexOfChar ('/') + 1) + path;
    }

    Reference resolve (const Reference& base, const Reference& relative)
    {
        // A reference with its own scheme replaces everything; one starting "//" keeps only the
        // base's scheme.
        if (relative.scheme.has_value())
            return { relative.scheme, relative.authority, relative.query, removeDotSegments (relative.path) };

        if (relative.authority.has_value())
            return { base.scheme, relative.authority, relative.query, removeDotSegments (relative.path) };

        // The base path is kept as is, and its query too unless the reference brings one: "?q"
        // from "/a?x" gives "/a?q".
        if (relative.path.isEmpty())
            return { base.scheme, base.authority, relative.query.has_value() ? relative.query : base.query, base.path };

        const auto path = relative.path.startsWithChar ('/') ? relative.path : merge (base, relative.path);
        return { base.scheme, base.authority, relative.query, removeDotSegments (path) };
    }
} // namespace

bool isRedirectStatus (int status)
{
    return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

std::optional<juce::String> webRedirectTarget (const juce::String& from, const juce::String& location)
{
    const auto trimmed = location.trim();

    if (trimmed.isEmpty())
        return std::nullopt;

    const auto target = resolve (split (from), split (trimmed));
    // An optional without a value compares unequal to any String, so a result with no scheme is
    // never a web address.
    const bool isWeb = target.scheme == juce::String ("https") || target.scheme == juce::String ("http");

    if (! isWeb || ! target.authority.has_value() || target.authority->isEmpty())
        return std::nullopt;

    return *target.scheme + "://" + *target.authority + target.path + (target.query.has_value() ? "?" + *target.query : juce::String());
}

std::optional<juce::String> httpsRedirectTarget (const juce::String& from, const juce::String& location)
{
    auto target = webRedirectTarget (from, location);

    // A nullopt from webRedirectTarget passes through unchanged; only a present target that is not
    // https is dropped.
    if (target.has_value() && ! target->startsWith ("https://"))
        return std::nullopt;

    return target;
}
} // namespace vorn::redirects
