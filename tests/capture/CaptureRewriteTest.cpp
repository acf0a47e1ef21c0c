// A capture written again under the same name (two calls in one second) while a reader of the page
// may still be reading it: every reader gets one whole file, the earlier or the later one, never a
// file whose header or samples are still to come; and a write that fails leaves the name as it was.

#include "editor/AudioCacheFolder.h"
#include "editor/CaptureWavFile.h"
#include "editor/WholeFileRead.h"
#include "tests/capture/CaptureFixture.h"
#include "tests/capture/DecodedWav.h"
#include "tests/support/CaseName.h"

#include <gtest/gtest.h>

#include <csignal>
#include <limits>
#include <sys/inotify.h>
#include <sys/resource.h>
#include <unistd.h>
#include <vector>

namespace
{
using vorn::test::CaptureTest;
using vorn::test::NativeCaller;

constexpr int kBlock = vorn::test::kCaptureTestBlock;
constexpr auto kAnySize = std::numeric_limits<juce::int64>::max();

juce::MemoryBlock contentsOf (const juce::File& file)
{
    juce::MemoryBlock bytes;
    EXPECT_TRUE (file.loadFileAsData (bytes)) << file.getFullPathName();
    return bytes;
}

/** The samples per channel that a WAV file's bytes hold; -1 when they are no WAV file. */
int sampleCountOf (const juce::MemoryBlock& bytes)
{
    const auto wav = vorn::test::decodeWav (bytes);
    return wav.has_value() ? wav->samples.getNumSamples() : -1;
}

/** What the kernel reports about the files of one folder (not of its subfolders) from the moment
    this object is made, by file name.
*/
class FolderEvents
{
public:
    explicit FolderEvents (const juce::File& folder)
        : fd (::inotify_init1 (IN_NONBLOCK | IN_CLOEXEC))
    {
        EXPECT_GE (fd, 0);
        EXPECT_GE (::inotify_add_watch (fd, folder.getFullPathName().toRawUTF8(), IN_ALL_EVENTS), 0);
    }

    ~FolderEvents() { ::close (fd); }

    FolderEvents (const FolderEvents&) = delete;
    FolderEvents& operator= (const FolderEvents&) = delete;

    /** The events so far that name `fileName`, in order, each by its names. */
    juce::StringArray eventsFor (const juce::String& fileName) const
    {
        alignas (inotify_event) char buffer[64 * 1024];
        juce::StringArray events;

        for (;;)
        {
            const auto length = ::read (fd, buffer, sizeof (buffer));

            if (length <= 0)
                return events;

            for (ssize_t offset = 0; offset < length;)
            {
                const auto* event = reinterpret_cast<const inotify_event*> (buffer + offset);
                offset += (ssize_t) (sizeof (inotify_event) + event->len);

                if (event->len > 0 && juce::String::fromUTF8 (event->name) == fileName)
                    events.add (describe (event->mask));
            }
        }
    }

private:
    static juce::String describe (uint32_t mask)
    {
        static const std::pair<uint32_t, const char*> names[] = {
            { IN_ACCESS, "access" },
            { IN_MODIFY, "modify" },
            { IN_ATTRIB, "attrib" },
            { IN_CLOSE_WRITE, "close-write" },
            { IN_CLOSE_NOWRITE, "close" },
            { IN_OPEN, "open" },
            { IN_MOVED_FROM, "moved-from" },
            { IN_MOVED_TO, "moved-to" },
            { IN_CREATE, "create" },
            { IN_DELETE, "delete" },
        };

        juce::StringArray parts;

        for (const auto& [bit, name] : names)
            if ((mask & bit) != 0)
                parts.add (name);

        return parts.joinIntoString ("+");
    }

    const int fd;
};

/** No file of this process may grow beyond `bytes` while this object lives: a write past that fails
    as a full disk's would (the signal the system sends for it is ignored meanwhile).
*/
class FileSizeLimit
{
public:
    explicit FileSizeLimit (rlim_t bytes)
    {
        struct sigaction ignore
        {
        };
        ignore.sa_handler = SIG_IGN;
        EXPECT_EQ (::sigaction (SIGXFSZ, &ignore, &previousAction), 0);

        EXPECT_EQ (::getrlimit (RLIMIT_FSIZE, &previousLimit), 0);
        auto limited = previousLimit;
        limited.rlim_cur = bytes;
        EXPECT_EQ (::setrlimit (RLIMIT_FSIZE, &limited), 0);
    }

    ~FileSizeLimit()
    {
        ::setrlimit (RLIMIT_FSIZE, &previousLimit);
        ::sigaction (SIGXFSZ, &previousAction, nullptr);
    }

    FileSizeLimit (const FileSizeLimit&) = delete;
    FileSizeLimit& operator= (const FileSizeLimit&) = delete;

private:
    struct sigaction previousAction
    {
    };
    rlimit previousLimit {};
};

class CaptureRewrite : public CaptureTest
{
protected:
    void SetUp() override
    {
        CaptureTest::SetUp();
        prepare (48000.0, 2);
        caller.callAndWait ("startListening");
    }

    void record (int blocks)
    {
        for (int i = 0; i < blocks; ++i)
            processBlock (kBlock, [] (int channel, juce::int64 index)
                          { return vorn::test::toneSample (channel, index, 48000.0, 0.5f); });
    }

    /** What getRecordedAudioFile does for a call in the capture's second. */
    bool writeAgain() { return vorn::capture::writeRecordedCapture (*processor, capture); }

    juce::Array<juce::File> partFiles() const
    {
        return cache.getChildFile (vorn::cache::kPartFolderName).findChildFiles (juce::File::findFilesAndDirectories, false, "*");
    }

    juce::File cache = vorn::cache::audioCacheDir();
    juce::File capture = cache.getChildFile ("Capture-20250101-120000.wav");
};

//==============================================================================
struct RewriteCase
{
    const char* name;
    bool startAgain;
    int laterBlocks, laterSamples;
};

class AReaderOfTheEarlierCapture : public CaptureRewrite,
                                   public testing::WithParamInterface<RewriteCase>
{
};

TEST_P (AReaderOfTheEarlierCapture, ReadsItWholeWhileTheNameIsWrittenAgain)
{
    const auto& c = GetParam();
    record (4);
    ASSERT_TRUE (writeAgain());
    const auto earlier = contentsOf (capture);
    ASSERT_EQ (sampleCountOf (earlier), 4 * kBlock);

    // The reader is held between opening the file and reading anything of it, while the page
    // writes the capture again under the same name: then with more samples, or after arming anew,
    // with fewer.
    const auto read = vorn::files::readWholeFile (capture, kAnySize, [&]
                                                  {
                                                      if (c.startAgain)
                                                          caller.callAndWait ("startListening");

                                                      record (c.laterBlocks);
                                                      EXPECT_TRUE (writeAgain()); });

    EXPECT_TRUE (read.complete);
    EXPECT_TRUE (read.bytes == earlier) << read.bytes.getSize() << " bytes read of " << earlier.getSize();

    const auto later = contentsOf (capture);
    EXPECT_EQ (sampleCountOf (later), c.laterSamples);

    const auto readLater = vorn::files::readWholeFile (capture, kAnySize);
    EXPECT_TRUE (readLater.complete);
    EXPECT_TRUE (readLater.bytes == later);
}

INSTANTIATE_TEST_SUITE_P (Rewrites,
                          AReaderOfTheEarlierCapture,
                          testing::Values (RewriteCase { "Grown", false, 3, 7 * kBlock },
                                           RewriteCase { "ArmedAgainAndShorter", true, 1, kBlock }),
                          vorn::test::caseName);

//==============================================================================
TEST_F (CaptureRewrite, TheNameChangesOnlyByTakingTheWholeNewFileInOneStep)
{
    record (4);
    ASSERT_TRUE (writeAgain());
    record (3);

    const FolderEvents events (cache);
    ASSERT_TRUE (writeAgain());

    // Deleted, created, opened or written under its name, the file could be met by a reader with
    // its samples or its header still to come.
    EXPECT_EQ (events.eventsFor (capture.getFileName()).joinIntoString (", ").toStdString(), "moved-to");
    EXPECT_EQ (sampleCountOf (contentsOf (capture)), 7 * kBlock);
    EXPECT_TRUE (partFiles().isEmpty());
}

TEST_F (CaptureRewrite, PageReadsRacingTheRewritesEachAnswerAWholeFile)
{
    // Each read starts right after a version is written and races the writes of the later ones:
    // it answers that version or a later one, whole, never null.
    std::vector<juce::MemoryBlock> versions;
    std::vector<std::shared_ptr<NativeCaller::Record>> reads;

    for (int round = 0; round < 8; ++round)
    {
        record (1);
        ASSERT_TRUE (writeAgain());
        versions.push_back (contentsOf (capture));
        reads.push_back (caller.call ("loadCapturedFile", { capture.getFileName() }));
    }

    ASSERT_TRUE (NativeCaller::waitUntilNothingIsPending());

    for (size_t round = 0; round < reads.size(); ++round)
    {
        SCOPED_TRACE ("read " + std::to_string (round));
        ASSERT_EQ (reads[round]->answers, 1);
        ASSERT_FALSE (reads[round]->answer.isVoid());

        const auto bytes = vorn::test::decodeBase64 (reads[round]->answer["base64"].toString());
        EXPECT_EQ ((juce::int64) reads[round]->answer["size"], (juce::int64) bytes.getSize());
        EXPECT_TRUE (std::any_of (versions.begin() + (std::ptrdiff_t) round, versions.end(), [&] (const auto& version)
                                  { return version == bytes; }));
    }
}

//==============================================================================
struct FailedWriteCase
{
    const char* name;
    int blocks;
    bool earlierFile;
};

class AFailedWrite : public CaptureRewrite,
                     public testing::WithParamInterface<FailedWriteCase>
{
};

TEST_P (AFailedWrite, LeavesTheNameAsItWasAndNothingBehind)
{
    const auto& c = GetParam();
    juce::MemoryBlock earlier;

    if (c.earlierFile)
    {
        record (1);
        ASSERT_TRUE (writeAgain());
        earlier = contentsOf (capture);
    }

    record (c.blocks);

    {
        // A full disk: a capture larger than the stream's buffer fails while its samples are
        // written; a smaller one only when the buffer is written out as the file closes.
        const FileSizeLimit limit (1024);
        EXPECT_FALSE (writeAgain());
    }

    ASSERT_EQ (capture.existsAsFile(), c.earlierFile);

    if (c.earlierFile)
    {
        EXPECT_TRUE (contentsOf (capture) == earlier);
    }

    EXPECT_TRUE (partFiles().isEmpty());
}

INSTANTIATE_TEST_SUITE_P (FullDisk,
                          AFailedWrite,
                          testing::Values (FailedWriteCase { "FailingWhileWriting", 32, false },
                                           FailedWriteCase { "FailingAsTheFileCloses", 1, true }),
                          vorn::test::caseName);
} // namespace
