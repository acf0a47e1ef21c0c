#include "editor/WebUiAddress.h"
#include "ProductConstants.h"
#include "tests/support/LoopbackServer.h"

#include <gtest/gtest.h>

#include <cstdlib>

using namespace vorn::webui;

namespace
{
/** Sets BRINDLEWAVE_WEBUI_URL (or removes it) for one test, and puts back what was there. */
class ScopedWebUiVariable
{
public:
    explicit ScopedWebUiVariable (const char* value)
    {
        if (const auto* old = std::getenv (kName))
            previous = old;

        if (value == nullptr)
            unsetenv (kName);
        else
            setenv (kName, value, 1);
    }

    ~ScopedWebUiVariable()
    {
        if (previous.has_value())
            setenv (kName, previous->c_str(), 1);
        else
            unsetenv (kName);
    }

private:
    static constexpr const char* kName = "BRINDLEWAVE_WEBUI_URL";
    std::optional<std::string> previous;
};
} // namespace

TEST (WebUiAddress, BaseUrlComesFromTheEnvironmentEveryTime)
{
    const auto productDefault = juce::String ("https://") + brindlewave::kWebUiHost;

    {
        const ScopedWebUiVariable unset (nullptr);
        EXPECT_EQ (webUiUrl(), productDefault);
    }
    {
        const ScopedWebUiVariable empty ("");
        EXPECT_EQ (webUiUrl(), productDefault);
    }
    {
        const ScopedWebUiVariable set (" http://127.0.0.1:5173/ui/ ");
        EXPECT_EQ (webUiUrl(), " http://127.0.0.1:5173/ui/ ");
    }
}

TEST (WebUiAddress, PageUrlAppendsTheHostParameterAndTheProjectId)
{
    struct Case
    {
        const char *base, *projectId, *expected;
    };

    for (const auto& c : std::initializer_list<Case> {
             { "https://ui.example", "0a1b-2c3d", "https://ui.example?brindlewaveHost=juce&projectId=0a1b-2c3d" },
             { "https://ui.example/", "", "https://ui.example/?brindlewaveHost=juce" },
             { "https://ui.example/app?theme=dark", "ab", "https://ui.example/app?theme=dark&brindlewaveHost=juce&projectId=ab" },
             { "https://ui.example/#start", "", "https://ui.example/#start?brindlewaveHost=juce" },
             { "https://ui.example", "a b", "https://ui.example?brindlewaveHost=juce&projectId=a%20b" },
         })
    {
        EXPECT_EQ (withNativeOutputHostParam (c.base, c.projectId), c.expected) << c.base;
    }
}

TEST (WebUiAddress, AllowedOriginIsSchemeHostAndPortOnly)
{
    struct Case
    {
        const char *base, *expected;
    };

    for (const auto& c : std::initializer_list<Case> {
             { "https://ui.example", "https://ui.example" },
             { "https://ui.example/path/?q=1#frag", "https://ui.example" },
             { "https://ui.example:8443/path?q=1#frag", "https://ui.example:8443" },
             { "http://127.0.0.1:5173/", "http://127.0.0.1:5173" },
             { "http://ui.example:/x", "http://ui.example:0" },
             { "ui.example:8080", "://ui.example:8080" },
         })
    {
        EXPECT_EQ (allowedOriginOf (c.base), c.expected) << c.base;
    }
}

TEST (WebUiAddress, OriginsCompareNormalised)
{
    struct Case
    {
        const char *url, *other;
        bool same;
    };

    for (const auto& c : std::initializer_list<Case> {
             { "http://127.0.0.1:5173/?brindlewaveHost=juce", "http://127.0.0.1:5173", true },
             { "HTTP://UI.Example:80/a", "http://ui.example/", true },
             { "https://ui.example:443/", "https://ui.example", true },
             { "http://user:pw@127.0.0.1:5173/", "http://127.0.0.1:5173", true },
             { "http://[::1]:5173/", "http://[::1]:5173", true },
             { "http://127.0.0.1:5173/", "http://127.0.0.1:5174", false },
             { "http://ui.example/", "https://ui.example/", false },
             { "http://127.0.0.1:5173@evil.example/", "http://127.0.0.1:5173", false },
             { "http://ui.example.evil.example/", "http://ui.example", false },
             { "http://[::1]:5173/", "http://[::2]:5173/", false },
             { "data:text/plain,hello", "data:text/plain,hello", false },
             { "about:blank", "about:blank", false },
             { "file:///tmp/page.html", "file:///tmp/page.html", false },
             // A base URL with spaces or line breaks around it, against the address the engine
             // reports for the page it loaded from it.
             { "  http://127.0.0.1:5173", "http://127.0.0.1:5173/?brindlewaveHost=juce", true },
             { " http://127.0.0.1:5173/ui/ ", "http://127.0.0.1:5173/ui/%20?brindlewaveHost=juce", true },
             { "\x01 https://ui.example\x1f ", "https://ui.example/", true },
             { "\thttp://ui.exa\nmple/\r\n", "http://ui.example/", true },
             { "  http://127.0.0.1:5173", "http://127.0.0.1:5174/", false },
             { " ", " ", false },
         })
    {
        EXPECT_EQ (isSameOrigin (c.url, c.other), c.same) << c.url << " vs " << c.other;
    }
}

TEST (WebUiAddress, TheHealthProbeReachesAWebUiWhoseAddressHasSpacesAroundIt)
{
    // The web view loads the page from such an address; curl refuses it as it stands.
    vorn::test::LoopbackServer server;
    server.always ("/health", vorn::test::Answer::text (200, "ok"));
    const auto base = "  http://127.0.0.1:" + juce::String (server.port()) + " ";

    const auto statusOf = [] (const juce::String& address)
    {
        int status = 0;
        juce::URL::createWithoutParsing (address).createInputStream (juce::URL::InputStreamOptions (juce::URL::ParameterHandling::inAddress).withConnectionTimeoutMs (3000).withStatusCode (&status));
        return status;
    };

    EXPECT_EQ (healthUrlOf (base), "http://127.0.0.1:" + juce::String (server.port()) + "/health");
    EXPECT_EQ (statusOf (healthUrlOf (base)), 200);
    EXPECT_NE (statusOf (base + "/health"), 200);
}

TEST (WebUiAddress, JuceErrorPagesOfEveryPlatformAreKnown)
{
    struct Case
    {
        const char* url;
        bool errorPage;
    };

    for (const auto& c : std::initializer_list<Case> {
             { "data:text/plain,Could not connect: Connection refused", true }, // Linux
             { "data:text/plain;charset=UTF-8,The Internet connection appears to be offline.", true }, // macOS
             { "data:text/plain;charset=UTF-8,Error code: 12", true }, // Windows
             { "data:text/plain;charset=utf-8,Error code: 12", true },
             { "data:text/plain;base64,SGk=", false },
             { "data:text/html,<script>alert(1)</script>", false },
             { "http://127.0.0.1:5173/data:text/plain,", false },
             { "about:blank", false },
         })
    {
        EXPECT_EQ (isEngineErrorPage (c.url), c.errorPage) << c.url;
    }
}
