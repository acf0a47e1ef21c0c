// End-to-end tests of the audio cache from the page: the Standalone program under X with the test web
// UI, its cache folder in a scratch home, and, where the program can run in a private mount namespace
// (root), downloads over HTTPS from a loopback server under the product's CDN name. One start of the
// program serves the whole suite; its tests run in the order written here.

#include "AppProcess.h"
#include "EndToEndSupport.h"
#include "PageDriver.h"
#include "PageExpectations.h"
#include "PrivateDisplay.h"
#include "ProductConstants.h"
#include "ScratchHome.h"
#include "tests/support/Gate.h"
#include "tests/support/HttpsTestHosts.h"

#include <gtest/gtest.h>

#include <iostream>

namespace
{
using namespace vorn::e2e;
using vorn::test::Answer;

// An X server of this program's own, before anything opens the display.
const PrivateDisplay display;

constexpr int kStartTimeoutMs = 90000;
constexpr int kLoadTimeoutMs = 30000;
constexpr int kLateAnswerTimeoutMs = 60000;

/** Everything the suite shares. The HTTPS hosts come first: the program inherits the namespace. */
struct Session
{
    vorn::test::HttpsTestHosts https { { brindlewave::kCdnHost } };
    std::unique_ptr<vorn::test::LoopbackServer> cdn;
    DevServer webUi { quietPageOptions() };
    ScratchHome home;
    PageDriver driver { webUi };
    std::unique_ptr<AppProcess> app;
    std::optional<PageDriver::Load> page;

    juce::File cacheFolder() const { return home.getFolder().getChildFile (".config/Brindlewave/audio_cache"); }

    juce::String cdnAddress (const juce::String& path) const
    {
        return "https://" + juce::String (brindlewave::kCdnHost) + ":" + juce::String (cdn->port()) + path;
    }
};

std::unique_ptr<Session> session;

juce::String jsonOf (const juce::var& value) { return juce::JSON::toString (value, true); }

/** A gate that a server's handler waits on. The handler shares it, so that it outlives a handler
    still waking from it when the test has ended; it opens when the test's hold on it goes (the test
    ended, or failed early), so that no handler waits for a test that is over.
*/
class HandlerGate
{
public:
    HandlerGate() = default;
    ~HandlerGate() { open(); }

    HandlerGate (const HandlerGate&) = delete;
    HandlerGate& operator= (const HandlerGate&) = delete;

    void open() { gate->open(); }

    /** What the handler keeps and waits on. */
    std::shared_ptr<vorn::test::Gate> shared() const { return gate; }

private:
    std::shared_ptr<vorn::test::Gate> gate = std::make_shared<vorn::test::Gate>();
};

constexpr int kServerWaitMs = 10000;
} // namespace

//==============================================================================
class CacheEndToEnd : public testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        if (! haveDisplayOrExplain())
            return;

        session = std::make_unique<Session>();

        if (session->https.isReady())
            session->cdn = std::make_unique<vorn::test::LoopbackServer> (session->https.serverIdentity());
        else
            std::cout << "e2e: downloads over HTTPS are skipped: " << session->https.whyNotReady() << std::endl;

        ASSERT_TRUE (session->webUi.start());

        auto env = session->home.environment();
        env.set ("BRINDLEWAVE_WEBUI_URL", session->webUi.getBaseUrl());
        const auto log = juce::File::getCurrentWorkingDirectory().getChildFile ("e2e-cache.log");
        log.deleteFile();
        session->app = std::make_unique<AppProcess> (juce::File (BRINDLEWAVE_STANDALONE_APP), env, log);
        ASSERT_TRUE (session->app->start());

        session->page = session->driver.waitForLoadAfterFirstProbe (session->app->getStartTimeMs(), kStartTimeoutMs);
    }

    static void TearDownTestSuite() { session.reset(); }

    void SetUp() override
    {
        if (session == nullptr)
            GTEST_SKIP() << "no display: the end-to-end tests need one (run them under xvfb-run)";

        ASSERT_TRUE (session->page.has_value()) << "the page never reported a load; see e2e-cache.log";
    }

    void requireHttps() const
    {
        if (session->cdn == nullptr)
            GTEST_SKIP() << "no HTTPS under the product's host names: " << session->https.whyNotReady();
    }

    const PageDriver& driver() const { return session->driver; }
    const PageDriver::Load& page() const { return *session->page; }
    vorn::test::LoopbackServer& cdn() const { return *session->cdn; }
    juce::File cacheFile (const juce::String& name) const { return session->cacheFolder().getChildFile (name); }

    /** Reloads the page (same address) and drives the new page from now on. */
    PageDriver::Load reloadPage() const
    {
        const auto loadsBefore = driver().loads().size();
        EXPECT_TRUE (driver().navigate (page(), page().href));
        const auto reloaded = driver().waitForLoadCount (loadsBefore + 1, kLoadTimeoutMs);
        EXPECT_TRUE (reloaded.has_value());
        session->page = reloaded.value_or (page());
        return page();
    }
};

//==============================================================================
TEST_F (CacheEndToEnd, TheCacheFolderFunctionsServeThePage)
{
    ASSERT_TRUE (session->cacheFolder().createDirectory());
    ASSERT_TRUE (cacheFile ("one.wav").replaceWithText ("one"));
    ASSERT_TRUE (cacheFile ("two.wav").replaceWithText ("two!"));

    const auto listing = driver().call (page(), "listCacheFiles");
    ASSERT_EQ (listing.kind, "array");
    juce::StringArray listed;
    for (const auto& entry : *listing.value.getArray())
        listed.add (entry["name"].toString() + ":" + entry["size"].toString());
    listed.sort (false);
    EXPECT_EQ (listed.joinIntoString (" "), "one.wav:3 two.wav:4");

    // The first trash token of the process ends with "-0", the next with "-1".
    const auto first = driver().call (page(), "trashCacheFiles", { juce::var (juce::Array<juce::var> { "one.wav" }) });
    const auto second = driver().call (page(), "trashCacheFiles", { juce::var (juce::Array<juce::var> { "two.wav" }) });
    const auto firstToken = first.value["token"].toString(), secondToken = second.value["token"].toString();
    EXPECT_TRUE (firstToken.endsWith ("-0")) << firstToken;
    EXPECT_TRUE (secondToken.endsWith ("-1")) << secondToken;
    EXPECT_EQ (jsonOf (first.value["moved"]), R"(["one.wav"])");
    EXPECT_EQ (driver().call (page(), "listCacheFiles").json(), "[]");

    EXPECT_EQ (driver().call (page(), "restoreTrash", { firstToken }).json(), "true");
    EXPECT_EQ (cacheFile ("one.wav").loadFileAsString(), "one");
    EXPECT_EQ (driver().call (page(), "purgeTrash", { secondToken }).json(), "1");
    EXPECT_EQ (driver().call (page(), "purgeTrash").json(), "0");
    EXPECT_EQ (driver().call (page(), "deleteCacheFile", { "one.wav" }).json(), "true");
    EXPECT_FALSE (cacheFile ("one.wav").exists());

    const auto free = driver().call (page(), "getDiskFreeBytes");
    ASSERT_EQ (free.kind, "number");
    EXPECT_GT ((double) free.value, 0.0);
}

TEST_F (CacheEndToEnd, DownloadsReachThePageOverHttps)
{
    requireHttps();
    cdn().always ("/track.mp3", Answer::binary ("ID3 a track", "audio/mpeg"));
    cdn().always ("/gone.mp3", Answer::text (404, "<html>gone</html>"));

    // A name of 200 characters, the last of four UTF-8 bytes.
    const auto name = juce::String::repeatedString ("t", 199) + juce::String::charToString (0x1f3b5);
    const auto downloaded = driver().call (page(), "downloadAndCache", { session->cdnAddress ("/track.mp3"), name }, 20000);
    EXPECT_EQ (downloaded.value.toString(), cacheFile (name).getFullPathName());
    EXPECT_EQ (cacheFile (name).loadFileAsString(), "ID3 a track");

    // The name alone is the key: another address of the same name is answered from the cache.
    const auto requestsBefore = cdn().requestCount();
    EXPECT_EQ (driver().call (page(), "downloadAndCache", { session->cdnAddress ("/elsewhere.mp3"), name }).value.toString(), cacheFile (name).getFullPathName());
    EXPECT_EQ (cdn().requestCount(), requestsBefore);

    EXPECT_EQ (driver().call (page(), "downloadAndCache", { session->cdnAddress ("/gone.mp3"), "gone.mp3" }, 20000).json(), "null");
    EXPECT_FALSE (cacheFile ("gone.mp3").exists());
}

TEST_F (CacheEndToEnd, ALateAnswerNeverReachesAPageLoadedSince)
{
    requireHttps();
    HandlerGate releaseOld, releaseNew;
    cdn().handle ("/old.mp3", [gate = releaseOld.shared()] (const vorn::test::RecordedRequest&)
                  { gate->wait(); return Answer::binary ("the old page's file", "audio/mpeg"); });
    cdn().handle ("/new.mp3", [gate = releaseNew.shared()] (const vorn::test::RecordedRequest&)
                  { gate->wait(); return Answer::binary ("the new page's file", "audio/mpeg"); });

    // Each fresh page numbers its calls from 0: its call on load, then this download (both pages
    // give their download the same number).
    const auto oldPage = reloadPage();
    const auto oldCall = driver().callInBackground (oldPage, "downloadAndCache", { session->cdnAddress ("/old.mp3"), "old.mp3" }, kLateAnswerTimeoutMs);
    ASSERT_TRUE (driver().waitUntil ([&]
                                     { return cdn().requestsTo ("/old.mp3").size() == 1; },
                                     kServerWaitMs));

    const auto newPage = reloadPage();
    const auto newCall = driver().callInBackground (newPage, "downloadAndCache", { session->cdnAddress ("/new.mp3"), "new.mp3" }, kLateAnswerTimeoutMs);

    ASSERT_TRUE (driver().waitUntil ([&]
                                     { return cdn().requestsTo ("/new.mp3").size() == 1; },
                                     kServerWaitMs));

    // The old page's download ends and is answered: the new page must not take that answer.
    releaseOld.open();
    ASSERT_TRUE (driver().waitUntil ([&]
                                     { return cacheFile ("old.mp3").existsAsFile(); },
                                     kServerWaitMs));
    EXPECT_FALSE (driver().answerTo (newCall, 1500).reported) << "the new page's call was settled by the old page's answer";

    releaseNew.open();
    const auto answer = driver().answerTo (newCall, kLateAnswerTimeoutMs);
    EXPECT_EQ (answer.value.toString(), cacheFile ("new.mp3").getFullPathName());
    EXPECT_FALSE (driver().answerTo (oldCall, 0).reported);
}

TEST_F (CacheEndToEnd, RefusalsReachThePage)
{
    const auto at = [] (const char* path)
    { return session->cdn != nullptr ? session->cdnAddress (path) : juce::String ("https://") + brindlewave::kCdnHost + path; };

    const auto json = [] (std::initializer_list<juce::var> args)
    { return jsonOf (juce::Array<juce::var> (args)).toStdString(); };

    const std::vector<std::string> refusedDownloads {
        json ({ "http" + at ("/a.mp3").fromFirstOccurrenceOf ("https", false, false), "a.mp3" }),
        json ({ "https://user@" + at ("/a.mp3").fromFirstOccurrenceOf ("https://", false, false), "a.mp3" }),
        json ({ "https://example.org/a.mp3", "a.mp3" }),
        json ({ "https://other." + juce::String (brindlewave::kProductDomain) + "/a.mp3", "a.mp3" }),
        json ({ at ("/a.mp3"), "." }),
        json ({ at ("/a.mp3"), ".." }),
        json ({ at ("/a.mp3"), "a..b.mp3" }),
        json ({ at ("/a.mp3"), "a/b.mp3" }),
        json ({ at ("/a.mp3"), "a\\b.mp3" }),
        json ({ at ("/a.mp3"), "~a.mp3" }),
        json ({ at ("/a.mp3"), "" }),
        json ({ at ("/a.mp3"), juce::String::repeatedString ("x", 201) }),
        json ({ at ("/a.mp3") }),
        json ({ 42, "a.mp3" }),
    };

    std::vector<ExpectedAnswer> cases;
    for (const auto& args : refusedDownloads)
        cases.push_back ({ "downloadAndCache", args.c_str(), "null" });

    for (const auto& c : std::vector<ExpectedAnswer> {
             { "deleteCacheFile", "[]", "false" },
             { "deleteCacheFile", "[1]", "false" },
             { "deleteCacheFile", R"([".."])", "false" },
             { "deleteCacheFile", R"([".trash"])", "false" },
             { "deleteCacheFile", R"(["missing.wav"])", "false" },
             { "trashCacheFiles", R"(["two.wav"])", R"({"token": "", "moved": []})" },
             { "trashCacheFiles", R"([["missing.wav", "../x", 3]])", R"({"token": "", "moved": []})" },
             { "restoreTrash", "[]", "false" },
             { "restoreTrash", R"([""])", "false" },
             { "restoreTrash", "[5]", "false" },
             { "restoreTrash", R"(["1-0"])", "false" },
             { "purgeTrash", R"(["1-0"])", "0" },
         })
        cases.push_back (c);

    expectAnswers (driver(), page(), cases);
}

TEST_F (CacheEndToEnd, QuitsCleanlyWhileADownloadWaitsForItsServer)
{
    requireHttps();
    HandlerGate never;
    cdn().handle ("/silent.mp3", [gate = never.shared()] (const vorn::test::RecordedRequest&)
                  { gate->wait(); return Answer::binary ("late", "audio/mpeg"); });

    driver().callInBackground (page(), "downloadAndCache", { session->cdnAddress ("/silent.mp3"), "silent.mp3" }, kLateAnswerTimeoutMs);
    ASSERT_TRUE (driver().waitUntil ([&]
                                     { return cdn().requestsTo ("/silent.mp3").size() == 1; },
                                     kServerWaitMs));

    const auto quitStart = juce::Time::getMillisecondCounter();
    session->app->interrupt();
    const auto status = session->app->waitForExit (30000);
    ASSERT_TRUE (status.has_value()) << "the program did not quit";
    EXPECT_EQ (*status, 0);
    reportMeasure ("Standalone quit with a download waiting for its server", (double) (juce::Time::getMillisecondCounter() - quitStart));
    EXPECT_FALSE (cacheFile ("silent.mp3").exists());
    never.open();
}
