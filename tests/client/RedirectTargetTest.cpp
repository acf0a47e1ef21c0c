/*
 * Checks the two redirect resolvers, each taking the address redirected from and the server's
 * Location text and returning an optional juce::String that is empty when the redirect must not be
 * followed. httpsRedirectTarget resolves relative references against the old address and yields
 * only https addresses with a host. webRedirectTarget resolves the same way but also accepts plain
 * http. The cases cover scheme checks, dot segments, queries and fragments, and a very long
 * Location that must still resolve to the expected address.
 */
#include "client/RedirectTarget.h"

#include <gtest/gtest.h>

using vorn::redirects::httpsRedirectTarget;
using vorn::redirects::webRedirectTarget;

TEST (RedirectTarget, ResolvesLikeABrowserAndLeadsOnlyToHttps)
{
    // One redirect: a null target means the resolver must return no value.
    struct Case
    {
        const char* from;
        const char* location;
        const char* target; // null: not followed
    };

    const std::vector<Case> cases {
        // Absolute addresses: https to any host, the query untouched; no other scheme.
        { "https://cdn.example/a", "https://storage.other.example:8443/x.mp3?sig=a%2Fb%3D&e=1", "https://storage.other.example:8443/x.mp3?sig=a%2Fb%3D&e=1" },
        { "https://cdn.example/a", "  HTTPS://Storage.example/x  ", "https://Storage.example/x" },
        { "https://cdn.example/a", "http://127.0.0.1:8080/secret", nullptr },
        { "https://cdn.example/a", "HTTP://cdn.example/a", nullptr },
        { "https://cdn.example/a", "ftp://cdn.example/a", nullptr },
        { "https://cdn.example/a", "file:///etc/hosts", nullptr },
        { "https://cdn.example/a", "data:audio/mpeg;base64,AAAA", nullptr },
        { "https://cdn.example/a", "https:relative/path", nullptr },
        { "https://cdn.example/a", "https:///no-host", nullptr },
        { "https://cdn.example/a", "", nullptr },
        { "https://cdn.example/a", "   ", nullptr },
        // References relative to the address redirected from.
        { "https://cdn.example:8443/a/b", "//storage.example/x?y", "https://storage.example/x?y" },
        { "https://cdn.example:8443/a/b?old", "/x/y.mp3?new", "https://cdn.example:8443/x/y.mp3?new" },
        { "https://cdn.example/a/b/c?old", "../up/x.mp3", "https://cdn.example/a/up/x.mp3" },
        { "https://cdn.example/a/b", "./x", "https://cdn.example/a/x" },
        { "https://cdn.example/a/b?sig=1", "?sig=2", "https://cdn.example/a/b?sig=2" },
        { "https://cdn.example/a/b?sig=1#top", "x.mp3#part", "https://cdn.example/a/x.mp3" },
        { "https://cdn.example/a/b", "/a/./b/../../../c", "https://cdn.example/c" },
        { "https://cdn.example/a/b", "/a/b/..", "https://cdn.example/a/" },
        { "https://cdn.example/a/b", "/a/.", "https://cdn.example/a/" },
        { "https://cdn.example/a/b", "/..", "https://cdn.example/" },
        { "https://cdn.example/a/b", "/a//b/./c", "https://cdn.example/a//b/c" },
        { "https://cdn.example/a/b/c", "mid/content=5/../6", "https://cdn.example/a/b/mid/6" },
        { "https://cdn.example?q", "y", "https://cdn.example/y" },
        { "https://cdn.example/a/b", "c:d", nullptr },
    };

    for (const auto& c : cases)
    {
        // Labels any failure inside this iteration with the pair being resolved.
        SCOPED_TRACE (std::string (c.from) + " -> \"" + c.location + "\"");
        const auto target = httpsRedirectTarget (c.from, c.location);

        if (c.target == nullptr)
            EXPECT_FALSE (target.has_value()) << *target;
        else
            EXPECT_EQ (target.value_or ("(not followed)"), juce::String (c.target));
    }
}

// The address comes from the server: a long one costs time in proportion to its length.
TEST (RedirectTarget, ALongLocationIsResolvedInOnePass)
{
    // Each "/./a/.." cancels itself, so 100000 repetitions (about 700000 characters) must still
    // come down to "/x".
    const auto location = juce::String::repeatedString ("/./a/..", 100000) + "/x";
    const auto target = httpsRedirectTarget ("https://cdn.example/a", location);
    EXPECT_EQ (target.value_or ("(not followed)"), "https://cdn.example/x");
}

// The service client follows plain http too, as the transport would: only other schemes are refused.
TEST (RedirectTarget, AnyWebAddressIsATargetForTheServiceClient)
{
    // Plain http is a valid target here, and a relative reference resolves against an http base as
    // it does against https.
    EXPECT_EQ (webRedirectTarget ("https://api.example/a", "http://127.0.0.1:8080/b?c").value_or ("(none)"), "http://127.0.0.1:8080/b?c");
    EXPECT_EQ (webRedirectTarget ("http://127.0.0.1:8080/a/b", "c").value_or ("(none)"), "http://127.0.0.1:8080/a/c");
    // An upper-case scheme is written back in lower case, while the host keeps its case.
    EXPECT_EQ (webRedirectTarget ("http://api.example/a", "HTTPS://Other.example/x").value_or ("(none)"), "https://Other.example/x");

    // Non-web schemes, an http address without a host and an empty Location all give no target.
    for (const auto* location : { "file:///etc/hosts", "ftp://api.example/a", "data:,x", "http:///no-host", "" })
        EXPECT_FALSE (webRedirectTarget ("https://api.example/a", location).has_value()) << location;
}
