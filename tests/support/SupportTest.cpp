// The shared test harness itself: the servers are driven through JUCE's HTTP streams, as the
// plug-in's code drives them.

#include "tests/support/ClosedPort.h"
#include "tests/support/LoopbackServer.h"
#include "tests/support/RawCaptureServer.h"
#include "tests/support/ScopedHomeFolder.h"
#include "tests/support/TempFolder.h"

#include <gtest/gtest.h>
#include <juce_core/juce_core.h>

using namespace std::chrono_literals;
using vorn::test::Answer;
using vorn::test::LoopbackServer;

namespace
{
// The outcome of one request made through JUCE's HTTP stream.
struct Fetched
{
    // Stays false when no stream could be opened, for example when the port refuses connections.
    bool connected = false;
    int status = 0;
    std::string body;
    // Set when the stream ended before the whole body arrived.
    bool transferError = false;
    juce::StringPairArray headers;
};

// A non-empty `postBody` turns the request into a POST with that body; otherwise it is a GET.
Fetched fetch (const std::string& url, const juce::String& extraHeaders = {}, const juce::String& postBody = {})
{
    auto target = juce::URL::createWithoutParsing (juce::String (url));
    auto handling = juce::URL::ParameterHandling::inAddress;

    if (postBody.isNotEmpty())
    {
        target = target.withPOSTData (postBody);
        handling = juce::URL::ParameterHandling::inPostData;
    }

    Fetched result;
    // The status code and response headers are written straight into `result` while the stream
    // opens.
    auto stream = target.createInputStream (juce::URL::InputStreamOptions (handling)
                                                .withExtraHeaders (extraHeaders)
                                                .withConnectionTimeoutMs (5000)
                                                .withStatusCode (&result.status)
                                                .withResponseHeaders (&result.headers));

    // With no stream, `result` keeps connected false and status 0.
    if (stream == nullptr)
        return result;

    result.connected = true;
    juce::MemoryBlock bytes;
    stream->readIntoMemoryBlock (bytes);
    result.body.assign (static_cast<const char*> (bytes.getData()), bytes.getSize());
    // For http URLs JUCE returns a WebInputStream, which alone reports whether the transfer broke
    // off.
    result.transferError = dynamic_cast<juce::WebInputStream&> (*stream).isError();
    return result;
}
} // namespace

TEST (LoopbackServer, AnswersQueueThenStandingAnswerThenDefault)
{
    LoopbackServer server;
    // The queued answers are used first, in order, and each is used once.
    server.enqueue ("/a", { Answer::json (503, "first"), Answer::json (201, "second") });
    // The standing answer serves every later request to "/a" after the queue is empty.
    server.always ("/a", Answer::text (200, "again").withHeader ("X-Extra", "yes"));

    EXPECT_EQ (fetch (server.url() + "/a").status, 503);
    EXPECT_EQ (fetch (server.url() + "/a").body, "second");

    // The query string does not affect matching, so "/a?x=1" still gets the standing answer for
    // "/a".
    const auto third = fetch (server.url() + "/a?x=1");
    EXPECT_EQ (third.body, "again");
    EXPECT_EQ (third.headers["X-Extra"], "yes");
    // Answer::text sets this content type without being asked.
    EXPECT_EQ (third.headers["Content-Type"], "text/plain");

    // A path with no script gets 404.
    EXPECT_EQ (fetch (server.url() + "/unscripted").status, 404);
}

TEST (LoopbackServer, RecordsRequestsAsReceived)
{
    LoopbackServer server;
    // The non-empty body makes this a POST.
    fetch (server.url() + "/p?q=a%20b", "X-One: 1\r\n", "{\"k\":1}");

    ASSERT_EQ (server.requestCount(), 1u);
    const auto request = server.requests().front();
    EXPECT_EQ (request.method, "POST");
    // `target` keeps the query as sent, still percent-encoded, while `path` stops before the "?".
    EXPECT_EQ (request.target, "/p?q=a%20b");
    EXPECT_EQ (request.path, "/p");
    // The header is stored as "X-One" but found with "x-one", so the lookup ignores case.
    EXPECT_EQ (request.header ("x-one"), "1");
    EXPECT_EQ (request.body, "{\"k\":1}");
    EXPECT_FALSE (request.hasHeader ("REMOTE_ADDR"));
}

TEST (LoopbackServer, HandlerComputesAnswersAndFilesGoOutByteForByte)
{
    vorn::test::TempFolder folder;
    // The length 14 is given explicitly so that the embedded zero bytes stay in the string.
    const std::string wav ("RIFF\0\0\0\0WAVE\xff\x00", 14);
    ASSERT_TRUE (folder.child ("a.wav").replaceWithData (wav.data(), wav.size()));

    LoopbackServer server;
    // The handler sees each request and builds the answer itself: only the exact target
    // "/file?n=1" gets the file.
    server.handle ("/file", [&] (const vorn::test::RecordedRequest& r)
                   { return r.target == "/file?n=1" ? Answer::file (folder.child ("a.wav"), "audio/wav") : Answer::text (400, {}); });

    EXPECT_EQ (fetch (server.url() + "/file?n=1").body, wav);
    EXPECT_EQ (fetch (server.url() + "/file?n=2").status, 400);
}

TEST (LoopbackServer, DelayHoldsTheAnswerBack)
{
    LoopbackServer server;
    server.enqueue ("/slow", Answer::json (200, "{}").after (300ms));

    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ (fetch (server.url() + "/slow").body, "{}");
    // The delay of at least 300 ms is measured by the client.
    EXPECT_GE (std::chrono::steady_clock::now() - start, 300ms);
}

TEST (LoopbackServer, TrickleDeliversTheWholeBodyOverTime)
{
    LoopbackServer server;
    // 5 pieces of 100 bytes with 60 ms between them: the body is 500 bytes, and the 4 gaps make at
    // least 240 ms.
    server.enqueue ("/t", Answer::trickle (5, 100, 60ms));

    const auto start = std::chrono::steady_clock::now();
    const auto fetched = fetch (server.url() + "/t");
    EXPECT_EQ (fetched.body, std::string (500, 'x'));
    EXPECT_FALSE (fetched.transferError);
    EXPECT_GE (std::chrono::steady_clock::now() - start, 240ms);
}

TEST (LoopbackServer, CutOffBodyEndsWithATransferError)
{
    LoopbackServer server;
    // 1000 bytes are announced but only the first 10 are sent before the connection is cut.
    server.enqueue ("/cut", Answer::cutOff (std::string (1000, 'y'), 10));

    const auto fetched = fetch (server.url() + "/cut");
    ASSERT_TRUE (fetched.connected);
    EXPECT_EQ (fetched.body, std::string (10, 'y'));
    EXPECT_TRUE (fetched.transferError);
}

TEST (LoopbackServer, DestructionCutsLongAnswersShort)
{
    std::thread reader;
    const auto start = std::chrono::steady_clock::now();
    {
        LoopbackServer server;
        // 1000 pieces one second apart would take about 1000 s, so the 5 s bound below shows that
        // destroying the server ended the answer.
        server.always ("/forever", Answer::trickle (1000, 10, 1000ms));
        reader = std::thread ([url = server.url()]
                              { fetch (url + "/forever"); });
        // Waiting for the request and then 100 ms means the answer has already started when the
        // server goes out of scope.
        EXPECT_TRUE (server.waitForRequests (1, 5s));
        std::this_thread::sleep_for (100ms);
    }
    EXPECT_LT (std::chrono::steady_clock::now() - start, 5s);
    // The reader is joined only after the server is gone, because its fetch ends only when the
    // server cuts the answer.
    reader.join();
}

TEST (ClosedPort, RefusesConnections)
{
    vorn::test::ClosedPort closed;
    EXPECT_FALSE (fetch (closed.url() + "/x").connected);
}

TEST (RawCaptureServer, KeepsHeaderLinesInTheOrderSent)
{
    vorn::test::RawCaptureServer capture;
    const auto fetched = fetch (capture.url() + "/order", "X-B: 2\r\nX-A: 1\r\n", "{}");
    EXPECT_EQ (fetched.body, "{}");

    ASSERT_TRUE (capture.waitForCaptures (1, 5s));
    const auto raw = capture.captures().front();
    // rfind with position 0 returns 0 only when the capture begins with this request line.
    EXPECT_EQ (raw.rfind ("POST /order HTTP/1.1\r\n", 0), 0u);
    // The body "{}" comes directly after the blank line that ends the header block.
    EXPECT_EQ (raw.substr (raw.size() - 4), "\r\n{}");

    const auto lines = vorn::test::RawCaptureServer::headerLines (raw);
    const auto b = std::find (lines.begin(), lines.end(), "X-B: 2");
    const auto a = std::find (lines.begin(), lines.end(), "X-A: 1");
    ASSERT_NE (b, lines.end());
    // X-A follows X-B directly, the order in which the extra headers were passed, not sorted by
    // name.
    EXPECT_EQ (a, b + 1);
}

TEST (TempFolder, IsFreshAndGoesWithEverythingInIt)
{
    juce::File kept;
    {
        vorn::test::TempFolder folder;
        kept = folder.path();
        EXPECT_TRUE (kept.isDirectory());
        // A fresh folder has no files or folders in it.
        EXPECT_EQ (kept.getNumberOfChildFiles (juce::File::findFilesAndDirectories), 0);
        ASSERT_TRUE (folder.child ("a/b.txt").create());
    }
    // The folder is gone together with the nested file created in it.
    EXPECT_FALSE (kept.exists());
}

TEST (ScopedHomeFolder, PointsTheApplicationDataFolderIntoItAndRestores)
{
    // Read before the override so that the restore can be checked against it.
    const auto realHome = juce::File::getSpecialLocation (juce::File::userHomeDirectory);
    {
        vorn::test::ScopedHomeFolder home;
        EXPECT_NE (home.home(), realHome);
        // JUCE reads HOME at the time of the call, so it sees the override.
        EXPECT_EQ (juce::File::getSpecialLocation (juce::File::userHomeDirectory), home.home());
        EXPECT_TRUE (home.applicationDataFolder().isAChildOf (home.home()));
        EXPECT_TRUE (home.applicationDataFolder().isDirectory());
    }
    EXPECT_EQ (juce::File::getSpecialLocation (juce::File::userHomeDirectory), realHome);
}
