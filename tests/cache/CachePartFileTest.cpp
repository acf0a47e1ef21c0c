// The part files into which downloads write before their bytes take the cache name: of one
// download each, also when processes of their own (a Standalone beside a host, hosts that run
// plug-ins apart) download the same name into the one cache folder of the user; and what a crash
// left of them goes once it is a day old.

#include "CacheTest.h"

#include "editor/AudioCacheFolder.h"
#include "editor/StalePartFiles.h"

#include <fcntl.h>
#include <sys/stat.h>

using vorn::test::Answer;

namespace
{
/** A download of the helper program, in a process of its own. */
class DownloadProcess
{
public:
    DownloadProcess (const juce::String& url, const juce::String& name)
    {
        started = process.start (juce::StringArray { BRINDLEWAVE_CACHE_DOWNLOAD_PROCESS, url, name }, juce::ChildProcess::wantStdOut);
    }

    /** The process's answer: the cached file's path, null, or nothing when it gave none. */
    std::optional<juce::var> answer()
    {
        if (! started || ! process.waitForProcessToFinish (60000) || process.getExitCode() != 0)
            return std::nullopt;

        return juce::JSON::fromString (process.readAllProcessOutput());
    }

private:
    juce::ChildProcess process;
    bool started = false;
};

juce::MemoryBlock bytesOf (const std::string& text) { return { text.data(), text.size() }; }

juce::MemoryBlock contentOf (const juce::File& file)
{
    juce::MemoryBlock content;
    file.loadFileAsData (content);
    return content;
}

bool setAgeMs (const juce::File& file, juce::int64 ageMs)
{
    const auto modifiedMs = juce::Time::currentTimeMillis() - ageMs;
    const timespec time { (time_t) (modifiedMs / 1000), (long) (modifiedMs % 1000) * 1000000 };
    const timespec times[2] { time, time };
    return ::utimensat (AT_FDCWD, file.getFullPathName().toRawUTF8(), times, AT_SYMLINK_NOFOLLOW) == 0;
}
} // namespace

TEST_F (CacheTest, TwoProcessesDownloadingOneNameEachKeepTheirOwnBytes)
{
    // The first download is well under way when the second one starts.
    const std::string first (4000000, 'A'), second (1500000, 'B');
    server->always ("/first", Answer::binary (first, "audio/mpeg").inChunks (40, std::chrono::milliseconds (50)));
    server->always ("/second-cut-short", Answer::cutOff (second, 1200000));
    server->always ("/second-complete", Answer::binary (second, "audio/mpeg").inChunks (5, std::chrono::milliseconds (50)));

    struct Race
    {
        const char* secondPath;
        bool secondSucceeds;
    };

    for (const auto& race : { Race { "/second-cut-short", false }, Race { "/second-complete", true } })
    {
        SCOPED_TRACE (race.secondPath);
        const auto name = juce::String (race.secondPath).substring (1) + ".mp3";
        const auto file = cacheFile (name);

        DownloadProcess firstProcess (cdn ("/first"), name);
        ASSERT_TRUE (runUntil ([this]
                               { return anyPartFile ([] (const juce::File& part)
                                                     { return part.getSize() > 0; }); }));

        DownloadProcess secondProcess (cdn (race.secondPath), name);
        const auto firstAnswer = firstProcess.answer();
        const auto secondAnswer = secondProcess.answer();
        ASSERT_TRUE (firstAnswer.has_value());
        ASSERT_TRUE (secondAnswer.has_value());

        // They raced: the second asked before the first one's last byte had gone out.
        const auto secondRequests = server->requestsTo (race.secondPath);
        ASSERT_EQ (secondRequests.size(), 1u);
        ASSERT_LT (secondRequests[0].arrival, server->lastAnswerSentTo ("/first").value()) << "the second process started too late";

        // Each process answers for its own download.
        EXPECT_EQ (firstAnswer->toString(), file.getFullPathName());

        if (race.secondSucceeds)
            EXPECT_EQ (secondAnswer->toString(), file.getFullPathName());
        else
            EXPECT_TRUE (secondAnswer->isVoid()) << secondAnswer->toString();

        // The name holds one address's bytes, all of them; no part file is left.
        const auto content = contentOf (file);
        EXPECT_TRUE (content == bytesOf (first) || (race.secondSucceeds && content == bytesOf (second))) << content.getSize() << " bytes";
        EXPECT_EQ (partFolder().getNumberOfChildFiles (juce::File::findFilesAndDirectories), 0);
    }
}

TEST_F (CacheTest, PartFilesACrashLeftAreRemovedOnceADayOld)
{
    constexpr juce::int64 kMinuteMs = 60 * 1000;

    // Before anything in this process has used the cache folder: leftovers of downloads and
    // captures of earlier runs, and the part files of downloads running in other processes now.
    const auto cache = home->applicationDataFolder().getChildFile ("Brindlewave").getChildFile ("audio_cache");
    const auto parts = cache.getChildFile (vorn::cache::kPartFolderName);
    ASSERT_TRUE (parts.createDirectory());

    struct Planted
    {
        juce::File file;
        juce::int64 ageMs;
        bool goes;
    };

    const std::vector<Planted> planted {
        { parts.getChildFile ("download-of-last-week"), 7 * vorn::cache::kStalePartFileAgeMs, true },
        { parts.getChildFile ("Capture-20250101-120000.wav..f4b1"), vorn::cache::kStalePartFileAgeMs + kMinuteMs, true },
        { parts.getChildFile ("download-of-this-morning"), vorn::cache::kStalePartFileAgeMs - kMinuteMs, false },
        { parts.getChildFile ("download-running-elsewhere"), 0, false },
        { cache.getChildFile ("old-song.mp3"), 7 * vorn::cache::kStalePartFileAgeMs, false },
    };

    for (const auto& p : planted)
        ASSERT_TRUE (p.file.replaceWithText ("bytes") && setAgeMs (p.file, p.ageMs)) << p.file.getFullPathName();

    // The first use of the folder removes them, without holding up the call.
    EXPECT_EQ (call ("listCacheFiles").size(), 1);
    ASSERT_TRUE (runUntil ([]
                           { return vorn::cache::numRunningPartFileSweeps() == 0; }));

    for (const auto& p : planted)
        EXPECT_EQ (p.file.exists(), ! p.goes) << p.file.getFileName();

    // Once per process: a part file that grows old meanwhile stays until the next run.
    ASSERT_TRUE (setAgeMs (planted[2].file, 2 * vorn::cache::kStalePartFileAgeMs));
    call ("listCacheFiles");
    ASSERT_TRUE (runUntil ([]
                           { return vorn::cache::numRunningPartFileSweeps() == 0; }));
    EXPECT_TRUE (planted[2].file.exists());
}
