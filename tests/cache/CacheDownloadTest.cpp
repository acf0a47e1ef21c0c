// Downloads into the audio cache over real HTTPS: a loopback server under the product's host names,
// certificates of a throwaway authority, the production allow-list, the real message loop and real
// files in a scratch cache folder.

#include "CacheTest.h"

#include "ProductConstants.h"
#include "editor/AudioCacheFolder.h"
#include "editor/CacheDownloadTask.h"
#include "editor/CacheFunctions.h"
#include "editor/CacheTiming.h"
#include "editor/DownloadRegistry.h"
#include "editor/WebViewCounters.h"
#include "tests/support/HeldNameLookups.h"
#include "tests/support/MessageLoop.h"
#include "tests/support/MessageThreadBeat.h"

#include <iostream>
#include <thread>

using vorn::cache::DownloadRegistry;
using vorn::test::Answer;

namespace
{
juce::String repeated (const juce::String& text, int times) { return juce::String::repeatedString (text, times); }

/** The body the server gives for `path`, so that every file can be checked against its address. */
std::string bodyFor (const std::string& path) { return "audio of " + path; }

// The whole file text must equal the body served for path, so a file holding another address's
// bytes, or only part of its own, fails.
bool holdsBodyOf (const juce::File& file, const std::string& path) { return file.loadFileAsString().toStdString() == bodyFor (path); }
} // namespace

// Every case is started at once, and the test then pumps messages until each has an answer. A
// refused case must get null. An accepted case must get the path of its named cache file, and that
// file must hold the body of the exact path and query it asked for. The server's request count
// must then match the number of accepted cases.
TEST_F (CacheTest, RequestsAreCheckedBeforeAnythingIsFetched)
{
    server->setDefault (Answer::text (404, {}));
    server->handle ("/audio", [] (const vorn::test::RecordedRequest& request)
                    { return Answer::binary (bodyFor (request.target), "audio/mpeg"); });

    const juce::String service (brindlewave::kServiceDomain), media (brindlewave::kServiceMediaDomain), product (brindlewave::kProductDomain);
    // U+00E9 takes two UTF-8 bytes and U+1F3B5 four. So 199 letters plus either one is 200 code
    // points (201 or 203 bytes) and is accepted, while 200 letters plus the two-byte one is 201
    // code points and is refused.
    const auto twoByte = juce::String::charToString (0xe9), fourByte = juce::String::charToString (0x1f3b5);

    struct Case
    {
        juce::Array<juce::var> args;
        bool accepted;
    };

    int next = 0;
    // Each call adds the next n= query number, so every case has its own address and its own
    // expected body.
    const auto at = [&] (const juce::String& host)
    { return address (host, "/audio?n=" + juce::String (++next)); };
    const auto cdnUrl = [&]
    { return at (brindlewave::kCdnHost); };

    // Among the hosts, "evil" plus the service domain holds that domain only as a string suffix,
    // not after a dot. The CDN host plus ".evil.example" holds it only as a prefix. A bare
    // loopback address names no allowed host. All three are refused, while subdomains of the
    // service and media domains are accepted.
    const std::vector<Case> cases {
        // Cache names: at most 200 code points, each character counted once however many bytes it takes.
        { { cdnUrl(), repeated ("n", 200) }, true },
        { { cdnUrl(), repeated ("o", 201) }, false },
        { { cdnUrl(), repeated ("p", 199) + twoByte }, true },
        { { cdnUrl(), repeated ("q", 199) + fourByte }, true },
        { { cdnUrl(), repeated ("r", 200) + twoByte }, false },
        { { cdnUrl(), ".hidden.mp3" }, true },
        { { cdnUrl(), "" }, false },
        { { cdnUrl(), "." }, false },
        { { cdnUrl(), ".." }, false },
        { { cdnUrl(), "a..b.mp3" }, false },
        { { cdnUrl(), "a/b.mp3" }, false },
        { { cdnUrl(), "a\\b.mp3" }, false },
        { { cdnUrl(), "~x.mp3" }, false },
        // Arguments.
        { { cdnUrl() }, false },
        { { 42, "num.mp3" }, false },
        { { cdnUrl(), 7 }, false },
        // The scheme, in any letter case; nothing but https.
        { { "HTTPS" + cdnUrl().fromFirstOccurrenceOf ("https", false, false), "upper-scheme.mp3" }, true },
        { { "hTtPs" + cdnUrl().fromFirstOccurrenceOf ("https", false, false), "mixed-scheme.mp3" }, true },
        { { "http" + cdnUrl().fromFirstOccurrenceOf ("https", false, false), "http.mp3" }, false },
        { { "ftp" + cdnUrl().fromFirstOccurrenceOf ("https", false, false), "ftp.mp3" }, false },
        { { "https:" + cdnUrl().fromFirstOccurrenceOf ("https://", false, false), "one-slash.mp3" }, false },
        // "@": refused in the authority, fine in the path.
        { { "https://user@" + cdnUrl().fromFirstOccurrenceOf ("https://", false, false), "userinfo.mp3" }, false },
        { { address (juce::String (brindlewave::kCdnHost) + ":1@127.0.0.1", "/audio"), "port-userinfo.mp3" }, false },
        { { cdnUrl() + "&tag=a@b", "at-in-path.mp3" }, true },
        // Hosts: the product's named hosts and the service domains with their subdomains, in any case.
        { { at (juce::String (brindlewave::kCdnHost).toUpperCase()), "upper-host.mp3" }, true },
        { { at (brindlewave::kWebUiHost), "webui.mp3" }, true },
        { { at (brindlewave::kWebsiteHost), "website.mp3" }, true },
        { { at (brindlewave::kApiHost), "api.mp3" }, true },
        { { at (product), "product.mp3" }, true },
        { { at (service), "service.mp3" }, true },
        { { at ("media." + service), "service-sub.mp3" }, true },
        { { at (media), "media.mp3" }, true },
        { { at ("a.b." + media), "media-sub.mp3" }, true },
        { { at ("other." + product), "other-sub.mp3" }, false },
        { { at ("evil" + service), "suffix.mp3" }, false },
        { { at (juce::String (brindlewave::kCdnHost) + ".evil.example"), "longer.mp3" }, false },
        { { at ("127.0.0.1"), "address.mp3" }, false },
    };

    // Answers are kept by index so the checks below line up with cases; each callback holds its
    // own shared_ptr, so an answer outlives this vector if it arrives late.
    std::vector<std::shared_ptr<CacheTest::NativeAnswer>> answers;

    for (const auto& c : cases)
    {
        answers.push_back (std::make_shared<CacheTest::NativeAnswer>());
        vorn::bridge::startOrJoinDownload (
            c.args, [answer = answers.back()] (juce::var value)
            { ++answer->count, answer->value = std::move (value); },
            nullptr);
    }

    // Accepted downloads are answered only once the message loop runs, so it is pumped until every
    // case has at least one answer.
    ASSERT_TRUE (runUntil ([&]
                           { return std::all_of (answers.begin(), answers.end(), [] (const auto& a)
                                                 { return a->count > 0; }); }));

    size_t acceptedCount = 0;

    for (size_t i = 0; i < cases.size(); ++i)
    {
        const auto& c = cases[i];
        SCOPED_TRACE (juce::JSON::toString (c.args, true).toStdString());

        if (! c.accepted)
        {
            EXPECT_TRUE (answers[i]->isNull());
            continue;
        }

        ++acceptedCount;
        // args[1] is the cache name; an accepted answer must be exactly that file's path in the
        // cache folder.
        const auto file = cacheFile (c.args[1].toString());
        ASSERT_TRUE (answers[i]->isPath (file)) << answers[i]->value.toString();

        // The address is requested exactly as the page gave it.
        const auto target = ("/audio" + c.args[0].toString().fromFirstOccurrenceOf ("/audio", false, false)).toStdString();
        // For example, an address ending in "/audio?n=24&tag=a@b" expects the body "audio of
        // /audio?n=24&tag=a@b".
        EXPECT_TRUE (holdsBodyOf (file, target));
    }

    // Refused requests never reach the network.
    EXPECT_EQ (server->requestCount(), acceptedCount);
    // Once every case is answered, no download is left in the registry.
    EXPECT_EQ (DownloadRegistry::instance().numRunning(), 0u);
}

// A cached name with content is answered with its path before the call returns. This holds even
// when the request names another allowed host and path, and no request is made for it. A cached
// file of zero bytes counts as absent, so it is fetched and overwritten. The one request the
// server sees is the one for /fresh.
TEST_F (CacheTest, ACachedNameIsAnsweredAtOnceWhateverTheAddressButAnEmptyFileIsFetchedAgain)
{
    server->always ("/fresh", Answer::binary (bodyFor ("/fresh"), "audio/mpeg"));
    const auto kept = putInCache ("kept.mp3", "kept");
    const auto empty = putInCache ("empty.mp3", "");

    const auto hit = download (address (brindlewave::kApiHost, "/elsewhere"), "kept.mp3");
    EXPECT_TRUE (hit->isPath (kept)) << "a cache hit is answered before the call returns";
    EXPECT_EQ (kept.loadFileAsString(), "kept");

    const auto refetched = download (cdn ("/fresh"), "empty.mp3");
    // A count of 0 right after the call shows the empty file was not taken as a hit.
    EXPECT_EQ (refetched->count, 0);
    ASSERT_TRUE (runUntil ([&]
                           { return refetched->count > 0; }));
    EXPECT_TRUE (refetched->isPath (empty));
    EXPECT_TRUE (holdsBodyOf (empty, "/fresh"));
    EXPECT_EQ (server->requestCount(), 1u);
}

TEST_F (CacheTest, RequestsForOneDownloadAreAnsweredTogetherInOrderAndAnotherAddressIsRefused)
{
    // The gate holds the first download's response back, so the later requests arrive while that
    // download is still under way.
    auto& gate = newGate();
    serveWhenOpen ("/shared", gate, Answer::binary (bodyFor ("/shared"), "audio/mpeg"));

    std::vector<int> answerOrder;
    const auto ask = [&] (const juce::String& url, int id)
    {
        vorn::bridge::startOrJoinDownload (
            { url, "shared.mp3" }, [&answerOrder, id] (juce::var value)
            { answerOrder.push_back (value.isString() ? id : -id); },
            nullptr);
    };

    ask (cdn ("/shared"), 1);
    // Waiting until the server has seen the first request ensures that request 2 joins a running
    // download rather than racing to start its own.
    ASSERT_TRUE (server->waitForRequests (1, std::chrono::seconds (10)));
    ask (cdn ("/shared"), 2);
    // This uses the same cache name with another path. It is refused and answered with null before
    // the call returns, and is recorded as -3.
    ask (cdn ("/other"), 3);

    // The other address is refused at once; the running download goes on undisturbed.
    EXPECT_EQ (answerOrder, std::vector<int> { -3 });

    gate.open();
    ASSERT_TRUE (runUntil ([&]
                           { return answerOrder.size() == 3; }));
    // The joined requesters are answered in the order they asked, after the refusal, and both were
    // served by one request.
    EXPECT_EQ (answerOrder, (std::vector<int> { -3, 1, 2 }));
    EXPECT_TRUE (holdsBodyOf (cacheFile ("shared.mp3"), "/shared"));
    EXPECT_EQ (server->requestCount(), 1u);
}

// Each failing answer must yield null and leave neither the cache file nor anything in the part
// folder. These are a wrong status, an empty body, a body shorter than announced, and more than
// the bound whether announced or received. A body of exactly the bound succeeds, whether it
// arrives in chunks or in one piece.
TEST_F (CacheTest, AFailedDownloadLeavesNothingBehind)
{
    constexpr juce::int64 kBound = 65536;
    // The bound is lowered to 64 KiB, so each over-limit case needs only 65,537 bytes.
    vorn::cache::cacheTiming().maxDownloadBytes = kBound;

    struct Case
    {
        const char* name;
        Answer answer;
        bool succeeds;
    };

    const std::vector<Case> cases {
        { "not-found", Answer::text (404, "<html>not found</html>"), false },
        { "forbidden", Answer::text (403, "<html>forbidden</html>"), false },
        { "server-error", Answer::text (500, "oops"), false },
        { "no-content", Answer::text (204, ""), false },
        { "empty", Answer::binary ("", "audio/mpeg"), false },
        { "cut-short", Answer::cutOff (std::string (4000, 'c'), 1000), false },
        { "announced-too-long", Answer::announcing ((size_t) kBound + 1, "ID3"), false },
        { "grows-too-long", Answer::filled ((size_t) kBound + 1).inChunks (8, std::chrono::milliseconds (0)), false },
        { "exactly-the-bound", Answer::filled ((size_t) kBound).inChunks (8, std::chrono::milliseconds (0)), true },
        { "announced-exactly-the-bound", Answer::filled ((size_t) kBound), true },
    };

    std::vector<std::shared_ptr<CacheTest::NativeAnswer>> answers;

    for (const auto& c : cases)
    {
        const auto path = std::string ("/") + c.name;
        server->always (path, c.answer);
        answers.push_back (download (cdn (path), juce::String (c.name) + ".mp3"));
    }

    // An announced length over the bound needs no transfer: that server is still holding on.
    ASSERT_TRUE (runUntil ([&]
                           { return std::all_of (answers.begin(), answers.end(), [] (const auto& a)
                                                 { return a->count > 0; }); }));

    for (size_t i = 0; i < cases.size(); ++i)
    {
        SCOPED_TRACE (cases[i].name);
        const auto file = cacheFile (juce::String (cases[i].name) + ".mp3");

        if (cases[i].succeeds)
        {
            EXPECT_TRUE (answers[i]->isPath (file));
            EXPECT_EQ (file.getSize(), kBound);
        }
        else
        {
            EXPECT_TRUE (answers[i]->isNull());
            EXPECT_FALSE (file.exists());
        }
    }

    // Files and folders are both counted, so no case may leave even an empty folder in the part
    // folder.
    EXPECT_EQ (partFolder().getNumberOfChildFiles (juce::File::findFilesAndDirectories), 0);
}

// The fake clock starts 1000 ms before the 32-bit counter wraps, so start plus the timeout
// overflows. For a timeout of 30,000 ms the deadline becomes 28,999, yet the download must time
// out only after exactly that much time has elapsed.
TEST_F (CacheTest, TheTimeOutHoldsAcrossTheWrapOfTheMillisecondCounter)
{
    // The lambda holds its own shared_ptr, so the clock stays valid wherever cacheTiming keeps it,
    // and each change the test makes is an atomic store.
    auto now = std::make_shared<std::atomic<juce::uint32>> (0xffffffffu - 1000u);
    vorn::cache::cacheTiming().millisecondCounter = [now]
    { return now->load(); };
    const auto start = now->load();

    // A server that has not answered when the time is up.
    auto& neverAnswers = newGate();
    serveWhenOpen ("/stalled", neverAnswers, Answer::binary ("late", "audio/mpeg"));
    const auto stalled = download (cdn ("/stalled"), "stalled.mp3");
    ASSERT_TRUE (server->waitForRequests (1, std::chrono::seconds (10)));

    *now = start + vorn::cache::kDownloadTimeoutMs; // past the wrap, and exactly at the limit
    // Being exactly at the limit is not yet a timeout: two poll intervals pass with no answer.
    runFor (2 * vorn::cache::kDownloadPollIntervalMs);
    EXPECT_EQ (stalled->count, 0);

    *now = start + vorn::cache::kDownloadTimeoutMs + 1;
    ASSERT_TRUE (runUntil ([&]
                           { return stalled->count > 0; }));
    EXPECT_TRUE (stalled->isNull());

    // A transfer that ended in time but is first seen after the limit fails too. The message loop
    // stays still (this thread is it) until the transfer is over.
    *now = start;
    server->always ("/quick", Answer::binary (bodyFor ("/quick"), "audio/mpeg"));
    const auto seenLate = download (cdn ("/quick"), "quick.mp3");

    // The test waits up to ten seconds, without running the message loop, for the download thread
    // to end, so the transfer is complete before any poll can see it.
    for (int i = 0; i < 1000 && vorn::cache::CacheDownloadTask::getNumRunningThreads() > 0; ++i)
        std::this_thread::sleep_for (std::chrono::milliseconds (10));

    // There is no answer yet even though the transfer is done, because only the message loop
    // delivers answers.
    ASSERT_EQ (seenLate->count, 0);
    *now = start + vorn::cache::kDownloadTimeoutMs + 1;
    // The clock is now past the limit at the first poll, so the finished transfer is failed and
    // its part file is removed.
    ASSERT_TRUE (runUntil ([&]
                           { return seenLate->count > 0; }));
    EXPECT_TRUE (seenLate->isNull());
    EXPECT_FALSE (cacheFile ("quick.mp3").exists());
    EXPECT_EQ (partFolder().getNumberOfChildFiles (juce::File::findFiles), 0);
}

// Two things are measured: how long starting a download to a silent server holds up the caller,
// and the largest gap between ticks of a message-thread timer while the server stays silent. Both
// must stay under one second, with no answer given meanwhile.
TEST_F (CacheTest, AServerThatNeverAnswersLeavesTheMessageThreadFree)
{
    auto& neverAnswers = newGate();
    serveWhenOpen ("/silent", neverAnswers, Answer::binary ("late", "audio/mpeg"));

    const auto callStart = juce::Time::getMillisecondCounterHiRes();
    const auto silent = download (cdn ("/silent"), "silent.mp3");
    const auto callMs = juce::Time::getMillisecondCounterHiRes() - callStart;

    // The message thread keeps serving: a 10 ms timer keeps firing while the server stays silent.
    double longestGapMs = 0.0;
    {
        vorn::test::MessageThreadBeat beat;
        ASSERT_TRUE (server->waitForRequests (1, std::chrono::seconds (10)));
        runFor (1000);
        longestGapMs = beat.longestGapMs();
    }

    std::cout << "[ MEASURE  ] downloadAndCache call with a silent server: " << callMs << " ms; longest message-loop gap: "
              << longestGapMs << " ms" << std::endl;
    EXPECT_LT (callMs, 1000.0);
    EXPECT_LT (longestGapMs, 1000.0);
    EXPECT_EQ (silent->count, 0);

    // When the time is up the request is answered, and the connecting thread ends soon after.
    const auto start = juce::Time::getMillisecondCounter();
    // The clock is fixed at 1000 ms past the timeout, so the next poll times the download out
    // without waiting the real time.
    vorn::cache::cacheTiming().millisecondCounter = [start]
    { return start + vorn::cache::kDownloadTimeoutMs + 1000; };

    ASSERT_TRUE (runUntil ([&]
                           { return silent->count > 0; }));
    EXPECT_TRUE (silent->isNull());
    EXPECT_TRUE (runUntil ([]
                           { return vorn::cache::CacheDownloadTask::getNumRunningThreads() == 0; },
                           5000));
}

// A download is shared by every editor that asked for it. Closing editor A ends only the download
// that A alone waited for, so three running downloads drop to two, while the shared one continues
// for B.
TEST_F (CacheTest, ClosingAnEditorEndsOnlyTheDownloadsNoOtherEditorWaitsFor)
{
    auto& registry = DownloadRegistry::instance();
    int editorA = 0, editorB = 0;
    registry.editorOpened (&editorA);
    registry.editorOpened (&editorB);

    auto& release = newGate();
    for (const auto* path : { "/a-only", "/b-only", "/both", "/b-late", "/nobody" })
        serveWhenOpen (path, release, Answer::binary (bodyFor (path), "audio/mpeg"));

    const auto aOnly = download (cdn ("/a-only"), "a-only.mp3", &editorA);
    const auto bOnly = download (cdn ("/b-only"), "b-only.mp3", &editorB);
    const auto bothA = download (cdn ("/both"), "both.mp3", &editorA);
    const auto bothB = download (cdn ("/both"), "both.mp3", &editorB);
    // The two requests for both.mp3 join one download, which is why four requests give three
    // running downloads.
    ASSERT_EQ (registry.numRunning(), 3u);

    registry.editorClosed (&editorA);
    EXPECT_EQ (registry.numRunning(), 2u) << "the download only the closed editor waited for has ended";

    release.open();
    ASSERT_TRUE (runUntil ([&]
                           { return bOnly->count > 0 && bothB->count > 0; }));
    EXPECT_TRUE (bOnly->isPath (cacheFile ("b-only.mp3")));
    EXPECT_TRUE (bothB->isPath (cacheFile ("both.mp3")));
    EXPECT_EQ (aOnly->count, 0) << "the closed editor's page is gone: nothing answers it";
    EXPECT_EQ (bothA->count, 0);
    EXPECT_FALSE (cacheFile ("a-only.mp3").exists());

    // The last editor closes, here on a thread of the host: every download ends. The page of no
    // editor gets its null from a posted job.
    auto& hold = newGate();
    serveWhenOpen ("/b-late", hold, Answer::binary ("late", "audio/mpeg"));
    serveWhenOpen ("/nobody", hold, Answer::binary ("late", "audio/mpeg"));
    const auto bLate = download (cdn ("/b-late"), "b-late.mp3", &editorB);
    const auto nobody = download (cdn ("/nobody"), "nobody.mp3");
    ASSERT_EQ (registry.numRunning(), 2u);

    // The close runs on a thread other than the message thread, and join makes it finish before
    // the checks below.
    std::thread ([&]
                 { registry.editorClosed (&editorB); })
        .join();

    EXPECT_EQ (registry.numRunning(), 0u);
    EXPECT_EQ (nobody->count, 0);
    // The web-view async-call counter stays above zero until the posted jobs run and returns to
    // zero afterwards; bLate's editor is closed, so it is never answered.
    EXPECT_GT (vorn::editor::webViewAsyncCallsInFlight().load(), 0);
    vorn::test::dispatchPostedJobs();
    EXPECT_TRUE (nobody->isNull());
    EXPECT_EQ (bLate->count, 0);
    EXPECT_EQ (vorn::editor::webViewAsyncCallsInFlight().load(), 0);
}

TEST_F (CacheTest, ClosingTheEditorDoesNotWaitForANameLookup)
{
    vorn::test::HeldNameLookups lookups;

    // The test needs name lookups that can be held open; otherwise it is skipped with the reason
    // given.
    if (! lookups.isReady())
        GTEST_SKIP() << "no name lookups that hang here: " << lookups.whyNotReady();

    // An allowed host that the test's /etc/hosts does not hold: its lookup goes to the nameserver,
    // which keeps it waiting.
    int editor = 0;
    vorn::bridge::downloadsEditorOpened (&editor);
    const auto unresolved = download (address ("unlisted." + juce::String (brindlewave::kServiceDomain), "/held"), "held.mp3", &editor);
    ASSERT_TRUE (lookups.waitForQueries (1));

    // The last editor closes on the message thread, which ends the download while it looks up the
    // name. That must not wait for the lookup: it still hangs when the close has returned.
    const auto closeStart = juce::Time::getMillisecondCounterHiRes();
    // The close is timed on the message thread while the lookup is still held; the registry must
    // be empty when the call returns.
    vorn::bridge::downloadsEditorClosed (&editor);
    std::cout << "[ MEASURE  ] closing the last editor during a name lookup: " << juce::Time::getMillisecondCounterHiRes() - closeStart << " ms" << std::endl;
    EXPECT_TRUE (lookups.isHolding()) << "closing the editor waited until the name lookup was answered";
    EXPECT_EQ (DownloadRegistry::instance().numRunning(), 0u);

    // Answering the lookup lets the orphaned download thread end without writing a cache file or
    // answering anyone.
    lookups.release();
    EXPECT_TRUE (runUntil ([]
                           { return vorn::cache::CacheDownloadTask::getNumRunningThreads() == 0; }));
    EXPECT_EQ (unresolved->count, 0) << "the closed editor's page is gone: nothing answers it";
    EXPECT_FALSE (cacheFile ("held.mp3").exists());
}

TEST_F (CacheTest, AFileBeingDownloadedIsOutOfReach)
{
    // What a crash left behind in the part folder is never served either.
    const auto leftOver = partFolder().getChildFile ("partial.mp3");
    // A leftover under the same name as the coming download already sits in the part folder before
    // the download starts.
    partFolder().createDirectory();
    ASSERT_TRUE (leftOver.replaceWithText ("truncated by a crash"));

    // Bytes arrive, and then nothing more for as long as the test looks.
    const std::string firstBytes (1536 * 1024, 'x');
    // The server announces four times the 1.5 MiB it sends, so the transfer stays open and
    // incomplete; the wait below needs only 64 KiB in some part file.
    server->always ("/partial", Answer::announcing (4 * firstBytes.size(), firstBytes));
    const auto partial = download (cdn ("/partial"), "partial.mp3");
    ASSERT_TRUE (runUntil ([&]
                           { return anyPartFile ([] (const juce::File& part)
                                                 { return part.getSize() >= 65536 && part.loadFileAsString().startsWith ("xxxx"); }); }));

    // No native function sees or names the running download's bytes.
    EXPECT_EQ (callAsJson ("listCacheFiles"), "[]");
    // Naming the part folder itself is refused as well, so the page cannot delete the folder that
    // holds running downloads.
    EXPECT_EQ (callAsJson ("deleteCacheFile", { "partial.mp3" }), "false");
    EXPECT_EQ (callAsJson ("deleteCacheFile", { vorn::cache::kPartFolderName }), "false");
    const juce::Array<juce::var> names { juce::var ("partial.mp3"), juce::var (juce::String (vorn::cache::kPartFolderName) + "/partial.mp3") };
    // Neither the plain name nor the path into the part folder is moved, and the token comes back
    // empty.
    EXPECT_EQ (callAsJson ("trashCacheFiles", { names }), R"({"token": "", "moved": []})");
    EXPECT_EQ (callAsJson ("loadCapturedFile", { "partial.mp3" }), "null");
    EXPECT_EQ (callAsJson ("loadCapturedFile", { names[1] }), "null");
    EXPECT_FALSE (cacheFile ("partial.mp3").exists());
    EXPECT_EQ (partial->count, 0);
}
