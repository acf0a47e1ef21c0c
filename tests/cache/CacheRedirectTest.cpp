// Redirects of cache downloads: followed to https on any host, at most five times; a redirect to
// any other scheme, or a sixth one, fails the download and leaves nothing behind.

#include "CacheTest.h"

#include "ProductConstants.h"

using vorn::test::Answer;

namespace
{
Answer redirectTo (const juce::String& location, int status = 302)
{
    return Answer::text (status, "moved").withHeader ("Location", location.toStdString());
}

std::string bodyFor (const std::string& path) { return "audio at " + path; }
} // namespace

TEST_F (CacheTest, RedirectsAreFollowedOnlyToHttpsAndAtMostFiveTimes)
{
    // A local server over plain http, which a redirect must never reach.
    vorn::test::LoopbackServer plain;
    plain.always ("/secret", Answer::binary ("local secret", "audio/mpeg"));
    const auto plainPort = juce::String (plain.port());

    const auto serveBody = [this] (const std::string& path)
    { server->always (path, Answer::binary (bodyFor (path), "audio/mpeg")); };

    // /<name>-1 redirects to /<name>-2 and so on; /<name>-<hops + 1> answers.
    const auto chain = [&] (const juce::String& name, int hops)
    {
        for (int hop = 1; hop <= hops; ++hop)
            server->always ((name + "-" + juce::String (hop)).toStdString(), redirectTo (name + "-" + juce::String (hop + 1)));

        serveBody ((name + "-" + juce::String (hops + 1)).toStdString());
    };

    const auto signedPath = std::string ("/signed/take.mp3?sig=a%2Fb%3D&exp=17");
    serveBody ("/signed/take.mp3");
    serveBody ("/audio/relative.mp3");
    server->always ("/to-storage", redirectTo (address (kStorageHost, signedPath)));
    server->always ("/dir/relative", redirectTo ("../audio/relative.mp3?x=%2F", 301));
    server->always ("/scheme-relative", redirectTo ("//" + juce::String (kStorageHost) + ":" + juce::String (server->port()) + "/signed/take.mp3", 307));
    chain ("/five", 5);
    chain ("/six", 6);
    server->always ("/to-http", redirectTo ("http://127.0.0.1:" + plainPort + "/secret"));
    server->always ("/to-http-on-the-cdn", redirectTo ("http://" + juce::String (brindlewave::kCdnHost) + ":" + plainPort + "/secret", 308));
    server->always ("/to-file", redirectTo ("file:///etc/hosts"));
    server->always ("/nowhere", Answer::text (302, "moved"));

    struct Case
    {
        const char* path;
        std::optional<std::string> servedFrom; // where the bytes come from; nothing: the download fails
    };

    const std::vector<Case> cases {
        { "/to-storage", "/signed/take.mp3" },
        { "/dir/relative", "/audio/relative.mp3" },
        { "/scheme-relative", "/signed/take.mp3" },
        { "/five-1", "/five-6" },
        { "/six-1", std::nullopt },
        { "/to-http", std::nullopt },
        { "/to-http-on-the-cdn", std::nullopt },
        { "/to-file", std::nullopt },
        { "/nowhere", std::nullopt },
    };

    std::vector<std::shared_ptr<NativeAnswer>> answers;

    for (const auto& c : cases)
        answers.push_back (download (cdn (c.path), juce::String (c.path).substring (1).replaceCharacter ('/', '-') + ".mp3"));

    ASSERT_TRUE (runUntil ([&]
                           { return std::all_of (answers.begin(), answers.end(), [] (const auto& a)
                                                 { return a->count > 0; }); }));

    for (size_t i = 0; i < cases.size(); ++i)
    {
        SCOPED_TRACE (cases[i].path);
        const auto file = cacheFile (juce::String (cases[i].path).substring (1).replaceCharacter ('/', '-') + ".mp3");

        if (cases[i].servedFrom.has_value())
        {
            EXPECT_TRUE (answers[i]->isPath (file)) << answers[i]->value.toString();
            EXPECT_EQ (file.loadFileAsString().toStdString(), bodyFor (*cases[i].servedFrom));
        }
        else
        {
            EXPECT_TRUE (answers[i]->isNull()) << answers[i]->value.toString();
            EXPECT_FALSE (file.exists());
        }
    }

    // A signed address is requested exactly as the redirect gave it; the other scheme's server and
    // the end of the chain that is one redirect too long are never reached.
    const auto signedRequests = server->requestsTo ("/signed/take.mp3");
    EXPECT_TRUE (std::any_of (signedRequests.begin(), signedRequests.end(), [&] (const auto& r)
                              { return r.target == signedPath && r.header ("Host").rfind (kStorageHost, 0) == 0; }));
    EXPECT_EQ (plain.requestCount(), 0u);
    EXPECT_TRUE (server->requestsTo ("/six-7").empty());
    EXPECT_EQ (partFolder().getNumberOfChildFiles (juce::File::findFilesAndDirectories), 0);
}
