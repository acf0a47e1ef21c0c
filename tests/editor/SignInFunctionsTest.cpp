// The sign-in and workspace functions, called directly (no web view): the byte bound of the
// workspace text, the saved pair, and forgetting it. The page-side road is in the end-to-end tests.

#include "plugin/CredentialsFile.h"
#include "plugin/PluginProcessor.h"
#include "tests/support/LoopbackServer.h"
#include "tests/support/NativeCaller.h"
#include "tests/support/ProjectState.h"
#include "tests/support/ScopedHomeFolder.h"

#include <gtest/gtest.h>

namespace
{
class SignInFunctions : public testing::Test
{
protected:
    void SetUp() override { processor = std::make_unique<VornGeneratorProcessor>(); }

    void TearDown() override { processor.reset(); }

    /** Calls a native function as the bridge would, with no editor; the answer, which must come at once. */
    juce::var call (const char* name, const juce::Array<juce::var>& args = {})
    {
        const auto record = vorn::test::NativeCaller (*processor).call (name, args);
        EXPECT_EQ (record->answers, 1) << name;
        return record->answer;
    }

    juce::String callAsJson (const char* name, const juce::Array<juce::var>& args = {})
    {
        return juce::JSON::toString (call (name, args), true);
    }

    /** Restores a project that names this server URL, as a host does when it opens one. */
    void restoreProjectNaming (const juce::String& serverUrl)
    {
        vorn::test::restoreProjectNaming (*processor, serverUrl);
        ASSERT_EQ (processor->apiClient.getServerUrl(), serverUrl.trimCharactersAtEnd ("/"));
    }

    void setSavedPair (const juce::String& username, const juce::String& password)
    {
        const std::lock_guard<std::mutex> lock (processor->stateMutex);
        processor->savedUsername = username;
        processor->savedPassword = password;
    }

    // The saved sign-in file lives in the user application data folder: keep it in a scratch one.
    vorn::test::ScopedHomeFolder home;
    std::unique_ptr<VornGeneratorProcessor> processor;
};
} // namespace

TEST_F (SignInFunctions, WorkspaceTextIsKeptUpToItsByteBound)
{
    const auto twoByte = juce::String::charToString ((juce::juce_wchar) 0xe9);
    const auto atBound = juce::String::repeatedString (twoByte, 131072);

    EXPECT_EQ (callAsJson ("saveWorkspaceState", { atBound }), "true");
    EXPECT_EQ (call ("getWorkspaceState").toString(), atBound);

    // One two-byte character more is refused, and the kept text stays as it was.
    EXPECT_EQ (callAsJson ("saveWorkspaceState", { atBound + twoByte }), "false");
    EXPECT_EQ (callAsJson ("saveWorkspaceState", { juce::String::repeatedString ("a", 262145) }), "false");
    EXPECT_EQ (call ("getWorkspaceState").toString(), atBound);

    EXPECT_EQ (callAsJson ("saveWorkspaceState", { juce::String::repeatedString ("a", 262144) }), "true");
    EXPECT_EQ (call ("getWorkspaceState").toString().length(), 262144);

    for (const auto& notAText : { juce::var(), juce::var (42), juce::var (juce::Array<juce::var> { "text" }) })
        EXPECT_EQ (callAsJson ("saveWorkspaceState", { notAText }), "false");
    EXPECT_EQ (callAsJson ("saveWorkspaceState"), "false");

    EXPECT_EQ (callAsJson ("saveWorkspaceState", { "" }), "true");
    EXPECT_TRUE (call ("getWorkspaceState").isString());
    EXPECT_EQ (call ("getWorkspaceState").toString(), "");
}

TEST_F (SignInFunctions, OnlyACompleteSavedPairCountsAndThePasswordNeverLeaves)
{
    setSavedPair ("ann", "");
    const auto statusBefore = [this]
    {
        const std::lock_guard<std::mutex> lock (processor->stateMutex);
        return processor->statusText;
    }();

    EXPECT_TRUE (call ("getSavedCredentials").isVoid());
    EXPECT_EQ (callAsJson ("loginWithSavedCredentials"), R"({"success": false, "error": "No saved credentials"})");
    {
        const std::lock_guard<std::mutex> lock (processor->stateMutex);
        EXPECT_EQ (processor->statusText, statusBefore);
    }

    setSavedPair ("ann", "s3cret");
    EXPECT_EQ (callAsJson ("getSavedCredentials"), R"({"username": "ann", "hasSavedPassword": true})");
}

TEST_F (SignInFunctions, ForgettingTheSavedPairDeletesTheFileEveryTime)
{
    ASSERT_TRUE (vorn::credentials::writeCredentialsFile ("ann", "s3cret", "https://service.example"));
    ASSERT_TRUE (vorn::credentials::credentialsFile().existsAsFile());
    setSavedPair ("ann", "s3cret");

    EXPECT_EQ (callAsJson ("clearSavedCredentials"), "true");
    EXPECT_FALSE (vorn::credentials::credentialsFile().exists());
    EXPECT_TRUE (call ("getSavedCredentials").isVoid());

    EXPECT_EQ (callAsJson ("clearSavedCredentials"), "true");
}

TEST_F (SignInFunctions, AuthStateWithoutAnEditorIsSignedOut)
{
    EXPECT_EQ (callAsJson ("getAuthState"), R"({"loggedIn": false, "username": ""})");
}

TEST_F (SignInFunctions, TheSavedPasswordGoesOnlyToTheServerItBelongsTo)
{
    vorn::test::LoopbackServer ownServer, otherServer;
    for (auto* server : { &ownServer, &otherServer })
        server->always ("/api/login", vorn::test::Answer::json (200, R"({"success":true,"sessionId":"s-1","username":"ann","credits":3})"));

    ASSERT_TRUE (vorn::credentials::writeCredentialsFile ("ann", "s3cret", ownServer.url()));
    processor->readCredentialsFile();

    // Projects naming another server, or the same host under another scheme or name, get the refusal;
    // no sign-in starts, so nothing reaches any server. The pair itself is not forgotten.
    const auto ownPort = juce::String (ownServer.port());
    for (const auto& url : { juce::String (otherServer.url()), "https://127.0.0.1:" + ownPort, "http://localhost:" + ownPort })
    {
        restoreProjectNaming (url);
        EXPECT_EQ (callAsJson ("loginWithSavedCredentials"), R"({"success": false, "error": "No saved credentials"})") << url;
        EXPECT_EQ (callAsJson ("getSavedCredentials"), R"({"username": "ann", "hasSavedPassword": true})");
    }

    EXPECT_TRUE (processor->workerThreads.empty());
    EXPECT_EQ (otherServer.requestCount() + ownServer.requestCount(), 0u);

    // Its own server, however the project spells it, gets the pair.
    restoreProjectNaming ("HTTP://127.0.0.1:" + ownPort + "/");
    EXPECT_EQ (callAsJson ("loginWithSavedCredentials"), R"({"success": true})");
    ASSERT_TRUE (ownServer.waitForRequests (1, std::chrono::seconds (30)));
    EXPECT_EQ (ownServer.requestsTo ("/api/login").at (0).body, R"({"username": "ann", "password": "s3cret"})");
    EXPECT_EQ (otherServer.requestCount(), 0u);
}

TEST_F (SignInFunctions, APairSavedWithoutItsServerBelongsToTheDefaultServer)
{
    vorn::test::LoopbackServer server;
    const auto file = vorn::credentials::credentialsFile();
    ASSERT_TRUE (file.getParentDirectory().createDirectory() && file.replaceWithText (R"({"username": "ann", "password": "s3cret"})"));
    processor->readCredentialsFile();

    restoreProjectNaming (server.url());
    EXPECT_EQ (callAsJson ("loginWithSavedCredentials"), R"({"success": false, "error": "No saved credentials"})");
    EXPECT_TRUE (processor->workerThreads.empty());
    EXPECT_EQ (server.requestCount(), 0u);
}
