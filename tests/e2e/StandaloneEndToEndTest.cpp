// End-to-end tests of the editor in the Standalone program: the real web view under X, the test web
// UI and the fake service of the dev server, and a scratch home folder. One start of the program
// serves the whole suite (its tests run in the order written here and share that program); a second
// start at the end measures a warm start.

#include "AppProcess.h"
#include "DropTargetProcess.h"
#include "EndToEndSupport.h"
#include "FileDragGesture.h"
#include "PageDriver.h"
#include "PageExpectations.h"
#include "PrivateDisplay.h"
#include "ScratchHome.h"
#include "StandaloneState.h"
#include "XTestInput.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <iostream>
#include <regex>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
using namespace vorn::e2e;

// The program under test shows on a screen of this program's own, where the tests press and drag.
const PrivateDisplay display;

constexpr auto kInstanceId = "0a1b2c3d-4e5f-4a6b-8c7d-9e0f1a2b3c4d";
constexpr auto kRestoredWorkspace = "restored workspace";
constexpr auto kRestoredBpmJson = "123.25";
constexpr double kRestoredBpm = 123.25;
constexpr auto kUsername = "e2e-user";
constexpr auto kPassword = "e2e-secret";
constexpr auto kServiceUsername = "E2E User";

constexpr int kStartTimeoutMs = 90000;
constexpr int kLoadTimeoutMs = 30000;
constexpr int kQuitTimeoutMs = 30000;

const juce::StringArray kAllFunctions { "setDragResults", "setStripVisible", "getDawBpm", "getBuildVersion", "downloadAndCache", "dragFile", "downloadFile", "startListening", "stopListening", "getRecordingLevel", "loadCapturedFile", "getRecordedAudioFile", "getSavedCredentials", "getAuthState", "loginWithSavedCredentials", "clearSavedCredentials", "saveWorkspaceState", "getWorkspaceState", "listCacheFiles", "deleteCacheFile", "getNativeCapabilities", "trashCacheFiles", "restoreTrash", "purgeTrash", "getDiskFreeBytes" };

juce::String pageUrlOf (const juce::String& baseUrl) { return baseUrl + "/?brindlewaveHost=juce&projectId=" + kInstanceId; }

juce::String jsonOf (const juce::var& value) { return juce::JSON::toString (value, true); }

/** Everything the suite shares: the dev server, the scratch home and the running program. */
struct Session
{
    DevServer webUi { quietPageOptions() };
    ScratchHome home;
    PageDriver driver { webUi };
    std::unique_ptr<AppProcess> app;
    std::optional<PageDriver::Load> page;
    double coldOpenMs = 0.0;
    size_t loadsAtStart = 0;

    juce::StringPairArray appEnvironment() const
    {
        auto env = home.environment();
        env.set ("BRINDLEWAVE_WEBUI_URL", webUi.getBaseUrl());
        return env;
    }

    /** The program's output, kept next to the test program for a look after a failure. */
    juce::File logFile = juce::File::getCurrentWorkingDirectory().getChildFile ("e2e-standalone.log");

    std::unique_ptr<AppProcess> startApp (const juce::String& webUiUrl = {}) const
    {
        auto environment = appEnvironment();
        if (webUiUrl.isNotEmpty())
            environment.set ("BRINDLEWAVE_WEBUI_URL", webUiUrl);

        auto process = std::make_unique<AppProcess> (juce::File (BRINDLEWAVE_STANDALONE_APP), environment, logFile);
        return process->start() ? std::move (process) : nullptr;
    }
};

std::unique_ptr<Session> session;
} // namespace

//==============================================================================
class StandaloneEndToEnd : public testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        if (! haveDisplayOrExplain())
            return;

        session = std::make_unique<Session>();
        session->logFile.deleteFile();
        ASSERT_TRUE (session->webUi.start());
        ASSERT_TRUE (session->home.writeCredentials (kUsername, kPassword, session->webUi.getBaseUrl()));

        vorn::devserver::StandaloneState state;
        state.serverUrl = session->webUi.getBaseUrl();
        state.instanceId = kInstanceId;
        state.workspaceState = kRestoredWorkspace;
        state.dawBpm = kRestoredBpm;
        ASSERT_TRUE (vorn::devserver::writeStandaloneState (vorn::devserver::standaloneSettingsFile (session->home.getFolder()), state));

        session->app = session->startApp();
        ASSERT_NE (session->app, nullptr);

        if (const auto first = session->driver.waitForLoadCount (1, kStartTimeoutMs))
            session->coldOpenMs = (double) (first->reportedAtMs - session->app->getStartTimeMs());

        session->page = session->driver.waitForLoadAfterFirstProbe (session->app->getStartTimeMs(), kStartTimeoutMs);
        session->loadsAtStart = session->driver.loads().size();
    }

    static void TearDownTestSuite() { session.reset(); }

    void SetUp() override
    {
        if (session == nullptr)
            GTEST_SKIP() << "no X server: the end-to-end tests need one (install the xvfb package)";

        ASSERT_TRUE (session->page.has_value()) << "the page never reported a load; see e2e-standalone.log";
    }

    const PageDriver& driver() const { return session->driver; }
    const PageDriver::Load& page() const { return *session->page; }
    DevServer& webUi() const { return session->webUi; }

    /** The audio cache folder of the program's scratch home, created when missing. */
    static juce::File audioCacheFolder()
    {
        const auto folder = session->home.getFolder().getChildFile (".config/Brindlewave/audio_cache");
        folder.createDirectory();
        return folder;
    }

    /** A drag of `path` out of the page onto a drop target, with real input: the page calls
        dragFile from a press in the middle of the program's window.
    */
    FileDragOutcome dragFromAPress (const juce::String& path) const
    {
        XTestInput input;
        const DropTargetProcess target ({ 1150, 20, 120, 120 });
        const auto window = input.findShownWindow ("Brindlewave Beta");

        if (! input.isAvailable() || ! window.has_value() || ! driver().waitUntil ([&]
                                                                                   { return target.isReady(); },
                                                                                   kLoadTimeoutMs))
        {
            ADD_FAILURE() << "no input, window or drop target for the drag";
            return {};
        }

        return dragFileOutOfPage (driver(), page(), input, target, window->getCentre(), path);
    }

    /** Waits until `load` is served by the bridge, then drives it from now on. */
    void switchToPage (const PageDriver::Load& load) const
    {
        session->page = load;
        ASSERT_TRUE (driver().callUntil (load, "setDragResults", "true", 100)) << "the page at " << load.href << " is not served";
    }
};

//==============================================================================
TEST_F (StandaloneEndToEnd, PageGetsItsAddressProjectIdAndTheFunctions)
{
    reportMeasure ("editor open in the Standalone (cold)", session->coldOpenMs);

    EXPECT_EQ (page().href, pageUrlOf (webUi().getBaseUrl()));
    EXPECT_EQ (page().projectId, kInstanceId);

    auto expected = kAllFunctions;
    auto registered = page().functions;
    expected.sort (false);
    registered.sort (false);
    EXPECT_EQ (registered, expected);

    // Loaded by the editor, then once more by the first healthy probe (unless that came before
    // the first load had finished).
    EXPECT_GE (session->loadsAtStart, 1u);
    EXPECT_LE (session->loadsAtStart, 2u);
}

TEST_F (StandaloneEndToEnd, HostInfoFunctionsAnswer)
{
    expectAnswers (driver(), page(), {
                                         { "setDragResults", "[]", "true" },
                                         { "setDragResults", R"(["text"])", "true" },
                                         { "setDragResults", R"([[{"id": "t1"}]])", "true" },
                                         { "setStripVisible", "[true]", "true" },
                                         { "setStripVisible", "[false]", "true" },
                                         { "getDawBpm", "[]", kRestoredBpmJson },
                                         { "getNativeCapabilities", "[]", R"(["manageLocalFiles", "trash", "diskFree"])" },
                                         { "getNativeCapabilities", R"(["extra", 1])", R"(["manageLocalFiles", "trash", "diskFree"])" },
                                     });

    const auto version = driver().call (page(), "getBuildVersion");
    ASSERT_EQ (version.kind, "string");
    const auto text = version.value.toString().toStdString();
    EXPECT_TRUE (std::regex_match (text, std::regex (R"(174\.0\.0\+[A-Z][a-z]{2} [ 123]\d \d{4} \d{2}:\d{2}:\d{2})"))) << text;
}

TEST_F (StandaloneEndToEnd, WorkspaceTextIsKeptWithinItsBound)
{
    constexpr int kBound = 262144;

    expectAnswers (driver(), page(), {
                                         { "getWorkspaceState", "[]", R"("restored workspace")" },
                                         { "saveWorkspaceState", R"(["{\"tracks\": [1, 2]}"])", "true" },
                                         { "getWorkspaceState", "[]", R"("{\"tracks\": [1, 2]}")" },
                                     });

    EXPECT_EQ (driver().call (page(), "saveWorkspaceState", { PageDriver::repeated ("a", kBound) }).json(), "true");
    EXPECT_EQ (driver().call (page(), "getWorkspaceState").value.toString().length(), kBound);

    // One byte too many: refused, and the kept text stays.
    EXPECT_EQ (driver().call (page(), "saveWorkspaceState", { PageDriver::repeated ("b", kBound + 1) }).json(), "false");
    const auto kept = driver().call (page(), "getWorkspaceState").value.toString();
    EXPECT_EQ (kept.length(), kBound);
    EXPECT_TRUE (kept.containsOnly ("a"));

    // Text beyond ASCII crosses the bridge unchanged, and the bound counts its UTF-8 bytes.
    const auto international = juce::String (juce::CharPointer_UTF8 ("Gr\xc3\xbc\xc3\x9f\x65 \xe2\x80\x94 \xe6\x97\xa5\xe6\x9c\xac \xf0\x9f\x8e\xb5"));
    EXPECT_EQ (driver().call (page(), "saveWorkspaceState", { international }).json(), "true");
    EXPECT_EQ (driver().call (page(), "getWorkspaceState").value.toString(), international);

    const juce::String twoByteCharacter (juce::CharPointer_UTF8 ("\xc3\xa9"));
    EXPECT_EQ (driver().call (page(), "saveWorkspaceState", { PageDriver::repeated (twoByteCharacter, kBound / 2) }).json(), "true");
    EXPECT_EQ (driver().call (page(), "saveWorkspaceState", { PageDriver::repeated (twoByteCharacter, kBound / 2 + 1) }).json(), "false");
    EXPECT_EQ (driver().call (page(), "getWorkspaceState").value.toString().getNumBytesAsUTF8(), (size_t) kBound);

    expectAnswers (driver(), page(), {
                                         { "saveWorkspaceState", R"([""])", "true" },
                                         { "getWorkspaceState", "[]", R"("")" },
                                     });
}

TEST_F (StandaloneEndToEnd, PageOfAnotherOriginGetsOnlyRefusals)
{
    DevServer foreignSite { quietPageOptions() };
    ASSERT_TRUE (foreignSite.start());
    const PageDriver foreignDriver (foreignSite);

    const auto workspaceBefore = driver().call (page(), "getWorkspaceState").json();
    const auto loginsBefore = webUi().getApiRequests().size();
    const auto loadsBefore = driver().loads().size();

    driver().navigate (page(), pageUrlOf (foreignSite.getBaseUrl()));
    const auto foreignPage = foreignDriver.waitForLoadCount (1, kLoadTimeoutMs);
    ASSERT_TRUE (foreignPage.has_value());

    // Refused from the moment the foreign page has finished loading.
    ASSERT_TRUE (foreignDriver.callUntil (*foreignPage, "setDragResults", "false", 50));

    expectAnswers (foreignDriver, *foreignPage, {
                                                    { "setDragResults", R"([[{"id": "t1"}]])", "false" },
                                                    { "setStripVisible", "[true]", "false" },
                                                    { "getDawBpm", "[]", "null" },
                                                    { "getBuildVersion", "[]", "null" },
                                                    { "downloadAndCache", R"(["https://cdn.brindlewave.example/a.mp3", "a.mp3"])", "null" },
                                                    { "dragFile", R"(["/tmp/a.wav"])", "false" },
                                                    { "downloadFile", R"(["/tmp/a.wav", "a.wav"])", "false" },
                                                    { "startListening", "[]", "null" },
                                                    { "stopListening", "[]", "null" },
                                                    { "getRecordingLevel", "[]", "null" },
                                                    { "loadCapturedFile", R"(["a.wav"])", "null" },
                                                    { "getRecordedAudioFile", "[]", "null" },
                                                    { "getSavedCredentials", "[]", "null" },
                                                    { "getAuthState", "[]", R"({"loggedIn": false, "username": ""})" },
                                                    { "loginWithSavedCredentials", "[]", R"({"success": false, "error": "No saved credentials"})" },
                                                    { "clearSavedCredentials", "[]", "null" },
                                                    { "saveWorkspaceState", R"(["written by a foreign page"])", "false" },
                                                    { "getWorkspaceState", "[]", "null" },
                                                    { "listCacheFiles", "[]", "null" },
                                                    { "deleteCacheFile", R"(["a.mp3"])", "false" },
                                                    { "getNativeCapabilities", "[]", "null" },
                                                    { "trashCacheFiles", R"([["a.mp3"]])", R"({"token": "", "moved": []})" },
                                                    { "restoreTrash", R"(["1-0"])", "false" },
                                                    { "purgeTrash", "[]", "null" },
                                                    { "getDiskFreeBytes", "[]", "-1" },
                                                });

    // Refused with no effect: no sign-in was started, nothing was forgotten or overwritten.
    EXPECT_EQ (webUi().getApiRequests().size(), loginsBefore);
    EXPECT_TRUE (session->home.credentialsFile().existsAsFile());

    foreignDriver.navigate (*foreignPage, pageUrlOf (webUi().getBaseUrl()));
    const auto backHome = driver().waitForLoadCount (loadsBefore + 1, kLoadTimeoutMs);
    ASSERT_TRUE (backHome.has_value());
    switchToPage (*backHome);

    EXPECT_EQ (driver().call (page(), "getWorkspaceState").json(), workspaceBefore);
    EXPECT_EQ (driver().call (page(), "getSavedCredentials").json(), R"({"username": "e2e-user", "hasSavedPassword": true})");
}

TEST_F (StandaloneEndToEnd, SignInWithTheSavedCredentials)
{
    webUi().setApiAnswer ("/api/login", 200, R"({"success": true, "sessionId": "e2e-session", "username": "E2E User", "credits": 7})");
    const auto credentialsWrittenAt = session->home.credentialsFile().getLastModificationTime();

    expectAnswers (driver(), page(), {
                                         { "getAuthState", "[]", R"({"loggedIn": false, "username": ""})" },
                                         { "getSavedCredentials", "[]", R"({"username": "e2e-user", "hasSavedPassword": true})" },
                                         { "loginWithSavedCredentials", "[]", R"({"success": true})" },
                                     });

    EXPECT_TRUE (driver().callUntil (page(), "getAuthState", R"({"loggedIn": true, "username": "E2E User"})", 150));

    const auto requests = webUi().getApiRequests();
    ASSERT_FALSE (requests.empty());
    EXPECT_EQ (requests.back().method, "POST");
    EXPECT_EQ (requests.back().path, "/api/login");
    EXPECT_EQ (jsonOf (juce::JSON::parse (requests.back().body)), R"({"username": "e2e-user", "password": "e2e-secret"})");
    EXPECT_EQ (requests.back().pluginVersionHeader, "174.0.0");

    // The worker rewrites the saved sign-in after a successful sign-in; let it finish first.
    for (int i = 0; i < 100 && session->home.credentialsFile().getLastModificationTime() == credentialsWrittenAt; ++i)
        juce::Thread::sleep (50);

    // Forgetting the saved pair leaves the current sign-in alone.
    expectAnswers (driver(), page(), {
                                         { "clearSavedCredentials", "[]", "true" },
                                         { "getSavedCredentials", "[]", "null" },
                                         { "loginWithSavedCredentials", "[]", R"({"success": false, "error": "No saved credentials"})" },
                                         { "getAuthState", "[]", R"({"loggedIn": true, "username": "E2E User"})" },
                                         { "clearSavedCredentials", "[]", "true" },
                                     });
    EXPECT_FALSE (session->home.credentialsFile().exists());
}

TEST_F (StandaloneEndToEnd, ArgumentsOfTheWrongTypeGetTheRefusal)
{
    // Functions that read arguments refuse wrong ones (a purge without a text token purges by age);
    // those that read none answer as usual. The saved sign-in is gone by now (see
    // SignInWithTheSavedCredentials).
    expectAnswers (driver(), page(), {
                                         { "setDragResults", "[42]", "true" },
                                         { "setStripVisible", R"(["not a boolean"])", "true" },
                                         { "getDawBpm", R"(["x"])", kRestoredBpmJson },
                                         { "getBuildVersion", "[1]", "<string>" },
                                         { "downloadAndCache", R"([42, {"a": 1}])", "null" },
                                         { "downloadAndCache", R"(["https://cdn.brindlewave.example/a.mp3"])", "null" },
                                         { "dragFile", "[7]", "false" },
                                         { "downloadFile", "[[], 3]", "false" },
                                         { "startListening", R"(["x"])", "true" },
                                         { "stopListening", R"(["x"])", "true" },
                                         { "getRecordingLevel", R"(["x"])", "<number>" },
                                         { "loadCapturedFile", "[123]", "null" },
                                         { "getRecordedAudioFile", R"(["x"])", "null" },
                                         { "getSavedCredentials", R"(["x"])", "null" },
                                         { "getAuthState", R"(["x"])", "<object>" },
                                         { "loginWithSavedCredentials", "[1, 2]", R"({"success": false, "error": "No saved credentials"})" },
                                         { "clearSavedCredentials", "[true]", "true" },
                                         { "saveWorkspaceState", "[]", "false" },
                                         { "saveWorkspaceState", "[42]", "false" },
                                         { "saveWorkspaceState", "[null]", "false" },
                                         { "saveWorkspaceState", R"([["text"]])", "false" },
                                         { "getWorkspaceState", "[1]", "<string>" },
                                         { "listCacheFiles", "[1]", "<array>" },
                                         { "deleteCacheFile", "[1]", "false" },
                                         { "getNativeCapabilities", "[1]", R"(["manageLocalFiles", "trash", "diskFree"])" },
                                         { "trashCacheFiles", R"(["a.mp3"])", R"({"token": "", "moved": []})" },
                                         { "restoreTrash", "[5]", "false" },
                                         { "purgeTrash", "[5]", "0" },
                                         { "getDiskFreeBytes", R"(["x"])", "<number>" },
                                     });
}

TEST_F (StandaloneEndToEnd, CaptureFunctionsAnswerThePage)
{
    // Each refused name below would reach a real file or folder were it not refused for its form.
    const auto cache = audioCacheFolder();
    ASSERT_TRUE (cache.getChildFile ("takes").createDirectory());
    ASSERT_TRUE (cache.getChildFile ("e2e-take.wav").replaceWithText ("RIFF take"));
    ASSERT_TRUE (cache.getChildFile ("takes/e2e-take.wav").replaceWithText ("RIFF take"));
    ASSERT_TRUE (cache.getChildFile ("takes\\e2e-take.wav").replaceWithText ("RIFF take"));
    ASSERT_TRUE (cache.getChildFile (".hidden.wav").create());

    // No audio device runs in the test's program: an armed capture never hears anything.
    expectAnswers (driver(), page(), {
                                         { "startListening", "[]", "true" },
                                         { "getRecordingLevel", "[]", "<number>" },
                                         { "stopListening", "[]", "true" },
                                         { "getRecordedAudioFile", "[]", "null" },
                                         { "loadCapturedFile", "[]", "null" },
                                         { "loadCapturedFile", "[null]", "null" },
                                         { "loadCapturedFile", R"([["e2e-take.wav"]])", "null" },
                                         { "loadCapturedFile", R"([""])", "null" },
                                         { "loadCapturedFile", R"([".."])", "null" },
                                         { "loadCapturedFile", R"(["../audio_cache/e2e-take.wav"])", "null" },
                                         { "loadCapturedFile", R"(["takes/e2e-take.wav"])", "null" },
                                         { "loadCapturedFile", R"(["takes\\e2e-take.wav"])", "null" },
                                         { "loadCapturedFile", R"(["takes"])", "null" },
                                         { "loadCapturedFile", R"(["missing.wav"])", "null" },
                                     });

    const auto fileAnswer = [&cache] (const char* name, int size, const char* base64)
    {
        return "{\"path\": " + juce::JSON::toString (cache.getChildFile (name).getFullPathName()) + ", \"name\": \"" + name
               + "\", \"size\": " + juce::String (size) + ", \"base64\": \"" + base64 + "\"}";
    };

    EXPECT_EQ (driver().call (page(), "loadCapturedFile", { "e2e-take.wav" }).json(), fileAnswer ("e2e-take.wav", 9, "UklGRiB0YWtl"));
    EXPECT_EQ (driver().call (page(), "loadCapturedFile", { ".hidden.wav", "extra" }).json(), fileAnswer (".hidden.wav", 0, ""));
}

TEST_F (StandaloneEndToEnd, PageMeasuresTheAnswerOfAFullCapture)
{
    // What a capture of 60 s, stereo, 48 kHz, 16 bits costs the page, from its call to its answer:
    // a file of its size: the 104-byte header JUCE writes for stereo, then 2,880,000 frames of 4 bytes.
    const auto file = audioCacheFolder().getChildFile ("Capture-full.wav");
    juce::MemoryBlock bytes (104 + 2880000 * 4);
    juce::Random (3).fillBitsRandomly (bytes.getData(), bytes.getSize());
    ASSERT_TRUE (file.replaceWithData (bytes.getData(), bytes.getSize()));

    const auto answer = driver().call (page(), "loadCapturedFile", { file.getFileName() }, 60000);
    ASSERT_EQ (answer.kind, "object");
    EXPECT_EQ ((juce::int64) answer.value["size"], file.getSize());
    EXPECT_TRUE (answer.value["base64"].toString() == juce::Base64::toBase64 (bytes.getData(), bytes.getSize())) << "the file's bytes did not reach the page unchanged";
    reportMeasure ("Base64 answer of a 60 s stereo 48 kHz capture, seen by the page", answer.roundTripMs);
}

TEST_F (StandaloneEndToEnd, ExportsRefuseFilesOutsideTheCacheAndTheTemporaryFolder)
{
    // Judged by where a file really is, however the page writes its path. Every refusal comes at
    // once: no drag, no dialog.
    const auto cache = audioCacheFolder();
    const auto outside = session->home.getFolder().getChildFile ("outside.wav");
    ASSERT_TRUE (outside.replaceWithText ("not for the page"));
    ASSERT_TRUE (outside.createSymbolicLink (cache.getChildFile ("link.wav"), true));

    const juce::Array<juce::var> refusedPaths { "",
                                                cache.getFullPathName(),
                                                session->home.temporaryFolder().getFullPathName(),
                                                cache.getChildFile ("missing.wav").getFullPathName(),
                                                outside.getFullPathName(),
                                                cache.getFullPathName() + "/../../../outside.wav",
                                                cache.getChildFile ("link.wav").getFullPathName(),
                                                juce::var (new juce::DynamicObject()) };

    for (const auto* name : { "dragFile", "downloadFile" })
    {
        EXPECT_EQ (driver().call (page(), name).json(), "false") << name << " without arguments";

        for (const auto& path : refusedPaths)
            EXPECT_EQ (driver().call (page(), name, { path, "saved.mp3" }).json(), "false") << name << " of " << jsonOf (path);
    }
}

TEST_F (StandaloneEndToEnd, NoPathOrPipeTheExportsAreGivenHoldsTheProgram)
{
    // JUCE's reading of a path takes time quadratic in its repeated separators and "." components;
    // a named pipe blocks whoever opens it to read until some writer comes. Each call gets its
    // answer, and another call made meanwhile is answered within a second.
    constexpr int kHeldCallTimeoutMs = 30000;
    const auto pipeInTemporaryFolder = session->home.temporaryFolder().getChildFile ("pipe.wav");
    const auto pipeInCache = audioCacheFolder().getChildFile ("pipe.wav");

    for (const auto& pipe : { pipeInTemporaryFolder, pipeInCache })
        ASSERT_EQ (::mkfifo (pipe.getFullPathName().toRawUTF8(), 0600), 0) << pipe.getFullPathName();

    // Should a pipe hold a reader, a writer that comes and goes lets it go, so that the rest of the
    // suite still runs.
    const auto releasePipes = [&]
    {
        for (const auto& pipe : { pipeInTemporaryFolder, pipeInCache })
            if (const auto fd = ::open (pipe.getFullPathName().toRawUTF8(), O_WRONLY | O_NONBLOCK); fd >= 0)
                ::close (fd);
    };

    struct Case
    {
        const char* what;
        const char* name;
        juce::var argument;
        const char* expected;
    };

    const Case cases[] = {
        { "100,000 slashes", "dragFile", PageDriver::repeated ("/", 100000), "false" },
        { "100,000 slashes", "downloadFile", PageDriver::repeated ("/", 100000), "false" },
        { "\"/.\" 50,000 times", "dragFile", PageDriver::repeated ("/.", 50000), "false" },
        { "\"/.\" 50,000 times", "downloadFile", PageDriver::repeated ("/.", 50000), "false" },
        { "a named pipe in the temporary folder", "dragFile", pipeInTemporaryFolder.getFullPathName(), "false" },
        { "a named pipe in the temporary folder", "downloadFile", pipeInTemporaryFolder.getFullPathName(), "false" },
        { "a named pipe in the cache", "loadCapturedFile", "pipe.wav", "null" },
    };

    for (const auto& c : cases)
    {
        const auto what = std::string (c.name) + " of " + c.what;
        SCOPED_TRACE (what);

        const auto id = driver().callInBackground (page(), c.name, { c.argument }, kHeldCallTimeoutMs);
        const auto meanwhile = driver().call (page(), "getDawBpm", {}, kHeldCallTimeoutMs);
        const auto answer = driver().answerTo (id, 2 * kHeldCallTimeoutMs);
        releasePipes();

        reportMeasure (what + ": answer", answer.roundTripMs);
        reportMeasure (what + ": answer to getDawBpm meanwhile", meanwhile.roundTripMs);
        EXPECT_EQ (answer.json().toStdString(), c.expected);
        EXPECT_EQ (meanwhile.kind.toStdString(), "number");
        EXPECT_LT (meanwhile.roundTripMs, 1000.0) << "the message thread was held";
    }

    // From a press, so that the drag would begin: the pipe is refused where the copy would read it.
    const auto fromAPress = dragFromAPress (pipeInTemporaryFolder.getFullPathName());
    releasePipes();
    EXPECT_EQ (fromAPress.answer.json(), "false");
    EXPECT_TRUE (fromAPress.dropped.isEmpty()) << fromAPress.dropped.joinIntoString (" | ");
}

TEST_F (StandaloneEndToEnd, DragsAFileOutOfThePageIntoAnotherProgram)
{
    // Here the web view runs in a second process of the program itself (in a plug-in, in JUCE's
    // helper program: tests/host): a press on the page must start a drag from either.
    const auto take = audioCacheFolder().getChildFile ("take.wav");
    const auto copy = audioCacheFolder().getSiblingFile ("dragged").getChildFile ("take.wav");
    ASSERT_TRUE (take.replaceWithText ("a take"));

    const auto outcome = dragFromAPress (take.getFullPathName());

    reportMeasure ("drag out of the page: press to dragFile's answer", outcome.answer.roundTripMs);
    EXPECT_EQ (outcome.answer.json(), "true");
    EXPECT_EQ (outcome.dropped.joinIntoString (" | "), copy.getFullPathName());
    EXPECT_EQ (copy.loadFileAsString(), "a take");
}

TEST_F (StandaloneEndToEnd, ACallWithAnArgumentNestedTooDeeplyIsAnsweredAndTheBridgeServesOn)
{
    // JUCE parses the page's message before any code of ours sees it: an argument nested well within
    // the parser's bound reaches the function; one of 100,000 levels, which used to overflow the
    // stack and take the program down, reaches it as null (a wrong argument), and the call is answered.
    for (const auto depth : { 200, 100000 })
    {
        SCOPED_TRACE ("depth " + std::to_string (depth));
        const auto nested = driver().postNestedCall (page(), "setDragResults", depth);
        ASSERT_TRUE (nested.reported);
        EXPECT_TRUE (nested.answered);
        EXPECT_EQ (juce::JSON::toString (nested.value), "true");
        EXPECT_FALSE (nested.callAfterTimedOut) << "the program no longer answers";
    }
}

TEST_F (StandaloneEndToEnd, PageMeasuresTheNativeRoundTrip)
{
    constexpr int kCalls = 200;

    for (const auto* name : { "getBuildVersion", "getAuthState" })
    {
        const auto times = driver().timeRepeatedCalls (page(), name, kCalls);
        ASSERT_EQ (times.size(), (size_t) kCalls) << name;

        reportMeasure (std::string ("native round trip, median, ") + name, percentile (times, 0.5));
        reportMeasure (std::string ("native round trip, 95th percentile, ") + name, percentile (times, 0.95));
        EXPECT_LT (percentile (times, 1.0), 5000.0) << "a call timed out in the page";
    }
}

TEST_F (StandaloneEndToEnd, PageIsReloadedWhenTheWebUiComesBack)
{
    const auto loadsBefore = driver().loads().size();
    const auto unhealthyBefore = webUi().getUnhealthyAnswerCount();

    webUi().setHealthy (false);

    // Three unhealthy probes in a row unload the page (the first may wait for a 10 s healthy period).
    for (int i = 0; i < 400 && webUi().getUnhealthyAnswerCount() < unhealthyBefore + 3; ++i)
        juce::Thread::sleep (100);

    ASSERT_GE (webUi().getUnhealthyAnswerCount(), unhealthyBefore + 3);
    EXPECT_EQ (driver().loads().size(), loadsBefore) << "an unreachable web UI never loads anything";

    webUi().setHealthy (true);

    const auto reloaded = driver().waitForLoadCount (loadsBefore + 1, kLoadTimeoutMs);
    ASSERT_TRUE (reloaded.has_value());
    EXPECT_EQ (reloaded->href, pageUrlOf (webUi().getBaseUrl()));
    switchToPage (*reloaded);
}

TEST_F (StandaloneEndToEnd, QuitsCleanlyAndOpensWarm)
{
    const auto quit = [] (AppProcess& app)
    {
        app.interrupt();
        const auto status = app.waitForExit (kQuitTimeoutMs);
        ASSERT_TRUE (status.has_value()) << "the program did not quit";
        EXPECT_EQ (*status, 0);

        for (int i = 0; i < 100 && app.countLivingProcessesInGroup() > 0; ++i)
            juce::Thread::sleep (50);

        EXPECT_EQ (app.countLivingProcessesInGroup(), 0) << "a helper process outlived the program";
    };

    // The page has a large file read as the program quits: it quits cleanly all the same.
    const auto large = audioCacheFolder().getChildFile ("large.wav");
    ASSERT_TRUE (large.replaceWithText (juce::String::repeatedString ("RIFF", 6 * 1024 * 1024)));
    webUi().sendCommand (page().loadId, juce::JSON::parse (R"({"type": "call", "name": "loadCapturedFile", "args": ["large.wav"]})"));
    juce::Thread::sleep (200);

    quit (*session->app);

    const auto loadsBefore = driver().loads().size();
    session->app = session->startApp();
    ASSERT_NE (session->app, nullptr);

    const auto first = driver().waitForLoadCount (loadsBefore + 1, kStartTimeoutMs);
    ASSERT_TRUE (first.has_value());
    reportMeasure ("editor open in the Standalone (warm)", (double) (first->reportedAtMs - session->app->getStartTimeMs()));

    quit (*session->app);
}

TEST_F (StandaloneEndToEnd, ServesItsPageWhenTheWebUiAddressHasSpacesBeforeIt)
{
    // The web view drops the spaces when it loads the address and reports the page without them;
    // the origin check compares the two as the web view reads them. The health probe reads the
    // address the same way: its first healthy answer loads the page once more, and that load is
    // the page that stays.
    auto app = session->startApp ("  " + webUi().getBaseUrl());
    ASSERT_NE (app, nullptr);

    const auto loaded = driver().waitForLoadAfterFirstProbe (app->getStartTimeMs(), kStartTimeoutMs);
    ASSERT_TRUE (loaded.has_value()) << "no page load after a healthy probe";
    EXPECT_EQ (loaded->href, pageUrlOf (webUi().getBaseUrl()));

    // Served after the load has finished, which is when the view reports the page's address.
    driver().pause (1000);
    EXPECT_EQ (driver().call (*loaded, "getNativeCapabilities").json(), R"(["manageLocalFiles", "trash", "diskFree"])");

    app->interrupt();
    EXPECT_TRUE (app->waitForExit (kQuitTimeoutMs).has_value());
}
