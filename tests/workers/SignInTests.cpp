/*
 * Drives the processor's sign-in, credit refresh, guarded worker launch and teardown against a
 * loopback server, checking status texts, stored fields, the saved credentials file and the
 * requests the server saw. The helpers read processor fields under stateMutex because worker
 * threads write them. ThreadCreationFailure makes any new thread fail for as long as it lives.
 * Tests call a processor method, wait for a status text to appear, then inspect state, so the
 * expected text sequences also pin the order in which workers post.
 */
#include "WorkersTestSupport.h"

#include "tests/support/ProjectState.h"

using vorn::test::Answer;
using vorn::test::RecordedRequest;

#include <pthread.h>

namespace
{
// The escaped bytes are read as UTF-8 so that the dash counts as one character, which the
// save-failure test checks through a length of 61.
const juce::String kSaveFailed = juce::String::fromUTF8 ("Couldn't save login \xe2\x80\x94 you may need to sign in again next time");

// The session id is padded with a space and a JSON-escaped newline so that expecting a bare "s-1"
// checks that the client trims it; credits go in unquoted, so a negative balance arrives as a JSON
// number.
std::string loginAnswer (const std::string& user, int credits)
{
    return R"({"success":true,"sessionId":" s-1\n","username":")" + user + R"(","credits":)" + std::to_string (credits) + "}";
}

// Joins the pair with "/", so an empty password reads as "bo/" and a kept old pair as
// "old/secret".
juce::String savedPair (VornGeneratorProcessor& p)
{
    const std::lock_guard<std::mutex> lock (p.stateMutex);
    return p.savedUsername + "/" + p.savedPassword;
}

juce::String signedInName (VornGeneratorProcessor& p)
{
    const std::lock_guard<std::mutex> lock (p.stateMutex);
    return p.signedInUsername;
}

/** While it lives, no new thread can be created in this process: the default stack size is set far
    beyond what the system can map, so thread creation fails as it does when a host runs out of
    threads or memory.
*/
struct ThreadCreationFailure
{
    // Saves the current default attributes first so the destructor can restore them; a stack of
    // 2^46 bytes cannot be mapped, so every thread created with the default attributes fails.
    ThreadCreationFailure()
    {
        pthread_getattr_default_np (&previous);
        pthread_attr_t huge;
        pthread_attr_init (&huge);
        pthread_attr_setstacksize (&huge, (size_t) 1 << 46);
        pthread_setattr_default_np (&huge);
        pthread_attr_destroy (&huge);
    }

    ~ThreadCreationFailure()
    {
        // Restores the saved defaults, then releases the attribute object that
        // pthread_getattr_default_np filled in.
        pthread_setattr_default_np (&previous);
        pthread_attr_destroy (&previous);
    }

    pthread_attr_t previous;
};

using SignInTest = ProcessorTest;
} // namespace

TEST_F (SignInTest, SuccessfulSignInStoresTheAnswerAndSavesThePair)
{
    server.always ("/api/login", Answer::json (200, loginAnswer ("ann", 12)));

    // The password holds quotes so that the request body below shows they are escaped in the JSON
    // sent.
    processor->login ("ann@example.org", "pw \"1\"");
    ASSERT_TRUE (status.waitFor ("Welcome ann! Credits: 12"));

    EXPECT_EQ (status.texts(), (std::vector<juce::String> { "Logging in...", "Welcome ann! Credits: 12" }));
    EXPECT_EQ (server.requestsTo ("/api/login").at (0).body, R"({"username": "ann@example.org", "password": "pw \"1\""})");
    EXPECT_EQ (processor->credits.load(), 12);
    EXPECT_EQ (signedInName (*processor), "ann");
    EXPECT_EQ (savedPair (*processor), "ann@example.org/pw \"1\"");
    EXPECT_EQ (processor->apiClient.getSessionId(), "s-1");

    // The pair now belongs to the server it signed in to, and to no other.
    const auto saved = juce::JSON::parse (scratch->credentialsFile());
    EXPECT_EQ (saved["username"].toString(), "ann@example.org");
    EXPECT_EQ (saved["password"].toString(), "pw \"1\"");
    EXPECT_EQ (saved["server"].toString(), juce::String (server.url()));
}

// An empty password is accepted and kept in memory, yet no credentials file is written.
TEST_F (SignInTest, EmptyPasswordAndNegativeBalanceAreKeptAsGivenWithoutWritingTheFile)
{
    server.always ("/api/login", Answer::json (200, loginAnswer ("bo", -3)));

    processor->login ("bo", "");
    ASSERT_TRUE (status.waitFor ("Welcome bo! Credits: -3"));

    EXPECT_EQ (processor->credits.load(), -3);
    EXPECT_EQ (savedPair (*processor), "bo/");
    EXPECT_FALSE (scratch->credentialsFile().exists());
}

TEST_F (SignInTest, RefusedSignInChangesNothing)
{
    server.always ("/api/login", Answer::json (401, R"({"error":"Invalid credentials"})"));
    // Values set before the refused sign-in, so that any change made by the failure would show.
    processor->credits = 4;
    {
        const std::lock_guard<std::mutex> lock (processor->stateMutex);
        processor->savedUsername = "old";
        processor->savedPassword = "secret";
    }

    processor->login ("ann", "wrong");
    ASSERT_TRUE (status.waitFor ("Login failed: Invalid credentials"));

    EXPECT_EQ (processor->credits.load(), 4);
    EXPECT_EQ (signedInName (*processor), "");
    EXPECT_EQ (savedPair (*processor), "old/secret");
    EXPECT_FALSE (scratch->credentialsFile().exists());
}

TEST_F (SignInTest, AFailedSaveIsReportedAndThenReplacedByTheWelcome)
{
    // A regular file where the "Brindlewave" folder belongs makes every write fail.
    ASSERT_TRUE (scratch->credentialsFile().getParentDirectory().replaceWithText ("in the way"));

    server.always ("/api/login", Answer::json (200, loginAnswer ("ann", 1)));

    processor->login ("ann", "pw");
    ASSERT_TRUE (status.waitFor ("Welcome ann! Credits: 1"));

    // The save failure is posted between "Logging in..." and the welcome, so the welcome is the
    // text left showing.
    EXPECT_EQ (status.texts(), (std::vector<juce::String> { "Logging in...", kSaveFailed, "Welcome ann! Credits: 1" }));
    EXPECT_EQ (kSaveFailed.length(), 61); // the dash is one character
    EXPECT_EQ (savedPair (*processor), "ann/pw"); // the sign-in stays in force
}

TEST_F (SignInTest, CreditRefreshKeepsTheOldBalanceWhenTheAnswerGivesNone)
{
    // Queued in order: the second answer reports no success, so its 99 must be ignored.
    server.enqueue ("/api/credits", { Answer::json (200, R"({"success":true,"credits":7})"), Answer::json (200, R"({"success":false,"credits":99})") });

    processor->refreshCredits();
    ASSERT_TRUE (status.waitFor ("Credits: 7"));

    processor->refreshCredits();
    // The second refresh posts the same "Credits: 7" text again, so waiting for that text would
    // return at once; the wait counts texts instead.
    ASSERT_TRUE (pumpMessagesUntil ([&]
                                    { return status.texts().size() == 2; }));
    EXPECT_EQ (status.texts().back(), "Credits: 7");
    EXPECT_EQ (processor->credits.load(), 7);
}

TEST_F (SignInTest, AJobThatThrowsIsReportedAndClearsGenerating)
{
    // Not derived from std::exception, so it reaches the launcher's catch-all and gets the generic
    // message.
    struct NotAnException
    {
    };
    const std::vector<std::pair<std::function<void()>, juce::String>> cases {
        { []
          { throw std::runtime_error ("disk on fire"); },
          "Error: disk on fire" },
        { []
          { throw NotAnException(); },
          "Error: generation thread failed unexpectedly" },
    };

    for (const auto& [job, expected] : cases)
    {
        // Set beforehand so that clearing it can only come from the launcher's handling of the
        // throw.
        processor->isGenerating = true;
        processor->launchProtectedGenThread (job);
        ASSERT_TRUE (status.waitFor (expected)) << expected;
        EXPECT_FALSE (processor->isGenerating);
    }
}

TEST_F (SignInTest, NothingIsLaunchedOrPostedWhileShuttingDown)
{
    // With shuttingDown set, the launch creates no thread and the status post neither reaches
    // listeners nor replaces the initial status text.
    processor->shuttingDown = true;
    processor->launchProtectedGenThread ([] {});
    processor->notifyStatus ("too late");

    EXPECT_TRUE (processor->workerThreads.empty());
    EXPECT_TRUE (status.texts().empty());
    {
        const std::lock_guard<std::mutex> lock (processor->stateMutex);
        EXPECT_EQ (processor->statusText, "Start server, then login");
    }
}

TEST_F (SignInTest, AThreadThatCannotBeCreatedIsReportedNotThrown)
{
    // A pending task makes timerCallback try to start a poll thread, giving a second thread
    // creation to fail after the sign-in's.
    resumePendingTask (*processor, "task-1");
    {
        // Scoped so that thread creation works again before the status texts are read and the
        // fixture tears down.
        const ThreadCreationFailure noThreads;
        EXPECT_NO_THROW (processor->login ("ann", "pw"));
        EXPECT_NO_THROW (processor->timerCallback());
    }

    const auto texts = status.texts();
    ASSERT_EQ (texts.size(), 3u);
    EXPECT_EQ (texts[0], "Logging in...");
    EXPECT_TRUE (texts[1].startsWith ("Error: ")) << texts[1];
    EXPECT_TRUE (texts[2].startsWith ("Error: ")) << texts[2];
    // Both launches fail with "Error: " texts and no thread; the poll flag is cleared while the
    // task stays pending, so a later tick can retry.
    EXPECT_FALSE (processor->pollInFlight); // the next tick may poll again
    EXPECT_TRUE (processor->pendingTaskActive);
    EXPECT_TRUE (processor->workerThreads.empty());
}

TEST_F (SignInTest, DestroyingDuringASignInCancelsItAndStoresNothing)
{
    // The first half of the answer comes at once, the rest five seconds later.
    server.always ("/api/login", Answer::json (200, loginAnswer ("ann", 5)).inChunks (2, std::chrono::seconds (5)));

    processor->login ("ann", "pw");
    ASSERT_TRUE (server.waitForRequests (1, std::chrono::seconds (10)));
    std::this_thread::sleep_for (std::chrono::milliseconds (300)); // the answer is being read

    // Destroyed while the second half of the answer is still five seconds away; only the first
    // status text may appear and nothing is saved.
    const auto ms = destroyProcessor();
    std::cout << "[ measure  ] destroyed during a sign-in in " << ms << " ms" << std::endl;

    EXPECT_EQ (status.texts(), (std::vector<juce::String> { "Logging in..." }));
    EXPECT_LT (ms, 4000.0); // the server would answer after 5,000 ms
    EXPECT_FALSE (scratch->credentialsFile().exists());
}

TEST_F (SignInTest, RestoringAProjectOfAnotherServerSignsOut)
{
    server.always ("/api/login", Answer::json (200, loginAnswer ("ann", 5)));
    processor->login ("ann", "pw");
    ASSERT_TRUE (status.waitFor ("Welcome ann! Credits: 5"));

    auto restoreNaming = [this] (const juce::String& serverUrl)
    { vorn::test::restoreProjectNaming (*processor, serverUrl); };

    // The same server, written another way: still signed in.
    restoreNaming ("HTTP://127.0.0.1:" + juce::String (server.port()));
    EXPECT_TRUE (processor->apiClient.hasSession());
    EXPECT_EQ (signedInName (*processor), "ann");

    vorn::test::LoopbackServer other;
    // A project naming a different server drops the session and the signed-in name.
    restoreNaming (other.url());
    EXPECT_FALSE (processor->apiClient.hasSession());
    EXPECT_EQ (signedInName (*processor), "");

    // Signing in to the new server works as before.
    other.always ("/api/login", Answer::json (200, loginAnswer ("bo", 7)));
    processor->login ("bo", "pw2");
    ASSERT_TRUE (status.waitFor ("Welcome bo! Credits: 7"));
    EXPECT_TRUE (processor->apiClient.hasSession());
    EXPECT_EQ (other.requestsTo ("/api/login").size(), 1u);
}
