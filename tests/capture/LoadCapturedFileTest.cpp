// loadCapturedFile: which names it refuses, the file answer it gives for any file of the cache folder,
// and its reader thread: an answer for a closed editor is dropped, a thread that cannot start still
// gets the page its answer, and a named pipe is never waited on.

#include "editor/AudioCacheFolder.h"
#include "editor/WebViewCounters.h"
#include "editor/WholeFileRead.h"
#include "tests/support/CaseName.h"
#include "tests/support/NativeCaller.h"
#include "tests/support/ScopedHomeFolder.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <future>
#include <pthread.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
using vorn::test::NativeCaller;

juce::String jsonOf (const juce::var& value) { return juce::JSON::toString (value, true); }

juce::MemoryBlock bytesOf (const char* text) { return { text, std::strlen (text) }; }

std::string repeated (const std::string& text, int times, const std::string& end)
{
    std::string result;
    result.reserve (text.size() * (size_t) times + end.size());

    for (int i = 0; i < times; ++i)
        result += text;

    return result + end;
}

class LoadCapturedFile : public testing::Test
{
protected:
    void TearDown() override { EXPECT_TRUE (NativeCaller::waitUntilNothingIsPending()); }

    juce::File put (const juce::String& name, const juce::MemoryBlock& bytes) const
    {
        const auto file = cache.getChildFile (name);

        // JUCE deletes a file that is replaced with no data at all.
        if (bytes.isEmpty())
            EXPECT_TRUE (file.deleteFile() && file.create());
        else
            EXPECT_TRUE (file.replaceWithData (bytes.getData(), bytes.getSize()));

        return file;
    }

    vorn::test::ScopedHomeFolder home;
    VornGeneratorProcessor processor;
    NativeCaller caller { processor };
    juce::File cache = vorn::cache::audioCacheDir();
};

//==============================================================================
struct Refusal
{
    const char* name;
    juce::var argument;
};

class LoadCapturedFileRefusal : public LoadCapturedFile,
                                public testing::WithParamInterface<Refusal>
{
};

TEST_P (LoadCapturedFileRefusal, AnswersNullAtOnceAndReadsNothing)
{
    // Every name below would reach a real file or folder were it not refused for its form.
    home.home().getChildFile ("outside.wav").replaceWithText ("outside the cache");
    put ("inside.wav", bytesOf ("RIFF"));
    put ("a\\b.wav", bytesOf ("RIFF"));
    cache.getChildFile ("takes").createDirectory();
    put ("takes/inner.wav", bytesOf ("RIFF"));
    home.home().getChildFile ("outside.wav").createSymbolicLink (cache.getChildFile ("link-out.wav"), true);
    ASSERT_EQ (::mkfifo (cache.getChildFile ("pipe.wav").getFullPathName().toRawUTF8(), 0600), 0);

    const auto& argument = GetParam().argument;
    const auto record = caller.call ("loadCapturedFile", argument.isUndefined() ? juce::Array<juce::var>() : juce::Array<juce::var> { argument });

    EXPECT_EQ (record->answers, 1);
    EXPECT_TRUE (record->answer.isVoid()) << jsonOf (record->answer);
    EXPECT_EQ (vorn::editor::webViewProbesInFlight().load(), 0) << "a reader was started";
}

INSTANTIATE_TEST_SUITE_P (Names,
                          LoadCapturedFileRefusal,
                          testing::Values (Refusal { "NoArgument", juce::var::undefined() },
                                           Refusal { "NotAString", 42 },
                                           Refusal { "Null", juce::var() },
                                           Refusal { "AnArrayOfTheName", juce::Array<juce::var> { "inside.wav" } },
                                           Refusal { "Empty", "" },
                                           Refusal { "TwoDots", ".." },
                                           Refusal { "ClimbingOut", "../outside.wav" },
                                           Refusal { "TwoDotsInside", "inside..wav" },
                                           Refusal { "Slash", "takes/inner.wav" },
                                           Refusal { "Backslash", "a\\b.wav" },
                                           Refusal { "Dot", "." },
                                           Refusal { "Tilde", "~" },
                                           Refusal { "AFolder", "takes" },
                                           Refusal { "Missing", "missing.wav" },
                                           Refusal { "ALinkLeadingOutOfTheCache", "link-out.wav" },
                                           Refusal { "ANamedPipe", "pipe.wav" }),
                          vorn::test::caseName);

//==============================================================================
TEST_F (LoadCapturedFile, AnswersAnyFileOfTheCacheWholeInBase64)
{
    struct Case
    {
        const char* name;
        std::string content;
        const char* base64;
    };

    // Hidden files and names beyond ASCII are files like any other; the Base64 padding covers
    // lengths of every remainder.
    const Case cases[] = {
        { "empty.wav", "", "" },
        { ".hidden.mp3", "Man", "TWFu" },
        { "Take 1 \xc3\xbc.wav", "Ma", "TWE=" },
        { "one.wav", "M", "TQ==" },
        { "bytes.bin", std::string ("\xff\xfe\x00\x01", 4), "//4AAQ==" },
    };

    for (const auto& c : cases)
    {
        const auto name = juce::String::fromUTF8 (c.name);
        SCOPED_TRACE (name);
        const auto file = put (name, { c.content.data(), c.content.size() });

        const auto answer = caller.callAndWait ("loadCapturedFile", { name });

        EXPECT_EQ (vorn::test::keysOf (answer), (juce::StringArray { "path", "name", "size", "base64" }));
        EXPECT_EQ (answer["path"].toString(), file.getFullPathName());
        EXPECT_EQ (answer["name"].toString(), name);
        EXPECT_EQ ((juce::int64) answer["size"], (juce::int64) c.content.size());
        EXPECT_EQ (answer["base64"].toString(), c.base64);
    }

    // Every byte value survives the trip.
    juce::MemoryBlock allValues;
    for (int value = 0; value < 256; ++value)
        allValues.append (std::string (1, (char) value).data(), 1);

    put ("all-values.bin", allValues);
    const auto answer = caller.callAndWait ("loadCapturedFile", { "all-values.bin" });
    EXPECT_TRUE (vorn::test::decodeBase64 (answer["base64"].toString()) == allValues);
    EXPECT_EQ ((juce::int64) answer["size"], 256);
}

TEST_F (LoadCapturedFile, ALargeFileReadWhileTheEditorClosesIsNeverAnswered)
{
    // 24 MB whose Base64 is known without encoding anything: "Man" is "TWFu", a last "M" is "TQ==".
    constexpr int kRepeats = 8 * 1024 * 1024;
    put ("large.wav", bytesOf (repeated ("Man", kRepeats, "M").c_str()));

    // One page whose editor closes right after asking, and one whose editor stays open.
    NativeCaller closing { processor };
    const auto unanswered = closing.call ("loadCapturedFile", { "large.wav" });
    closing.aliveFlag->store (false);

    const auto answered = caller.call ("loadCapturedFile", { "large.wav" });
    EXPECT_EQ (vorn::editor::webViewProbesInFlight().load(), 2);

    ASSERT_TRUE (NativeCaller::waitUntilNothingIsPending());

    EXPECT_EQ (unanswered->answers, 0);
    EXPECT_EQ (unanswered.use_count(), 1) << "the closed editor's answer was kept somewhere";

    ASSERT_EQ (answered->answers, 1);
    EXPECT_EQ ((juce::int64) answered->answer["size"], 3 * kRepeats + 1);
    EXPECT_TRUE (answered->answer["base64"].toString().toStdString() == repeated ("TWFu", kRepeats, "TQ=="));
}

TEST_F (LoadCapturedFile, AFileWhoseBase64CannotBeHeldIsAnsweredNull)
{
    // One byte more than a Base64 text of at most 2^31 - 1 characters can hold. The file is sparse:
    // it takes no room on the disk, and it is never read.
    const auto file = cache.getChildFile ("huge.wav");
    {
        juce::FileOutputStream out (file);
        ASSERT_TRUE (out.openedOk());
        ASSERT_TRUE (out.setPosition (1610612733));
        ASSERT_TRUE (out.writeByte (0));
    }
    ASSERT_EQ (file.getSize(), 1610612734);

    const auto answer = caller.callAndWait ("loadCapturedFile", { "huge.wav" });
    EXPECT_TRUE (answer.isVoid()) << "a file answer of " << answer["base64"].toString().length() << " Base64 characters";
}

TEST_F (LoadCapturedFile, ItsReaderNeverWaitsOnANamedPipe)
{
    // The name is checked on the message thread, but another process may put a pipe under it before
    // the reader opens it: the reader itself must not wait for a writer that may never come.
    const auto pipe = cache.getChildFile ("pipe.wav");
    ASSERT_EQ (::mkfifo (pipe.getFullPathName().toRawUTF8(), 0600), 0);

    auto read = std::async (std::launch::async, [&pipe]
                            { return vorn::files::readWholeFile (pipe, 1024).complete; });

    const auto finished = read.wait_for (std::chrono::seconds (2)) == std::future_status::ready;

    // A writer that comes and goes lets a waiting reader go, so that a failure ends.
    if (! finished)
        if (const auto fd = ::open (pipe.getFullPathName().toRawUTF8(), O_WRONLY | O_NONBLOCK); fd >= 0)
            ::close (fd);

    EXPECT_TRUE (finished) << "the reader waited for a writer";
    EXPECT_FALSE (read.get());
}

TEST_F (LoadCapturedFile, AReaderThatCannotStartAnswersNullAtOnce)
{
    put ("take.wav", bytesOf ("RIFF"));

    // No new thread can get a stack of this size: every std::thread started meanwhile fails.
    pthread_attr_t usual, huge;
    ASSERT_EQ (pthread_getattr_default_np (&usual), 0);
    pthread_attr_init (&huge);
    pthread_attr_setstacksize (&huge, (size_t) 1 << 50);
    ASSERT_EQ (pthread_setattr_default_np (&huge), 0);

    const auto record = caller.call ("loadCapturedFile", { "take.wav" });

    pthread_setattr_default_np (&usual);
    pthread_attr_destroy (&huge);
    pthread_attr_destroy (&usual);

    EXPECT_EQ (record->answers, 1);
    EXPECT_TRUE (record->answer.isVoid());
    EXPECT_EQ (vorn::editor::webViewProbesInFlight().load(), 0);
    EXPECT_EQ (vorn::editor::webViewAsyncCallsInFlight().load(), 0);

    // Threads start again, and so does reading.
    EXPECT_EQ ((juce::int64) caller.callAndWait ("loadCapturedFile", { "take.wav" })["size"], 4);
}
} // namespace
