// A source whose name another process keeps swapping between a regular file and a named pipe, as
// anyone can in the temporary folder: whatever passed the check, the copy reads the file that was
// opened, or nothing, and never waits for a writer on the pipe.

#include "editor/DragFolder.h"
#include "editor/ExportSource.h"
#include "editor/FileCopy.h"
#include "tests/support/ScopedHomeFolder.h"

#include <gtest/gtest.h>

#include <atomic>
#include <fcntl.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace
{
class SwappedSource : public testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE (folder.createDirectory());
        ASSERT_TRUE (regular.replaceWithText (kBytes));
        ASSERT_EQ (::mkfifo (pipe.getFullPathName().toRawUTF8(), 0600), 0);

        swapper = std::thread ([this]
                               {
                                   // A rename between two links of one file does nothing: the spare link goes first.
                                   const auto spare = folder.getChildFile ("spare").getFullPathName().toStdString();
                                   const auto name = source.getFullPathName().toStdString();

                                   while (! stopping)
                                   {
                                       for (const auto& file : { regular, pipe })
                                       {
                                           ::unlink (spare.c_str());
                                           ::link (file.getFullPathName().toRawUTF8(), spare.c_str());
                                           ::rename (spare.c_str(), name.c_str());
                                       }
                                   } });

        // Should a copy wait on the pipe, a writer that comes and goes lets it go, so that the test
        // fails instead of hanging.
        watchdog = std::thread ([this]
                                {
                                    while (! stopping)
                                    {
                                        const double started = callStartedMs;

                                        if (started > 0.0 && juce::Time::getMillisecondCounterHiRes() - started > 1000.0)
                                        {
                                            ++heldCalls;
                                            if (const auto fd = ::open (pipe.getFullPathName().toRawUTF8(), O_WRONLY | O_NONBLOCK); fd >= 0)
                                                ::close (fd);
                                            callStartedMs = juce::Time::getMillisecondCounterHiRes();
                                        }

                                        std::this_thread::sleep_for (std::chrono::milliseconds (20));
                                    } });
    }

    void TearDown() override
    {
        stopping = true;

        for (auto* thread : { &swapper, &watchdog })
            if (thread->joinable())
                thread->join();
    }

    /** Runs `call` on names that passed the check, 300 times unless 10 s run out first (the swapper
        may hold the pipe under the name for long stretches on a busy machine); the number of calls made.
    */
    int callOnCheckedSources (const std::function<void (const juce::File&)>& call)
    {
        int made = 0;
        const auto deadline = juce::Time::getMillisecondCounterHiRes() + 10000.0;

        while (made < 300 && juce::Time::getMillisecondCounterHiRes() < deadline)
        {
            if (const auto checked = vorn::exports::exportableSource (source.getFullPathName()))
            {
                callStartedMs = juce::Time::getMillisecondCounterHiRes();
                call (*checked);
                callStartedMs = 0.0;
                ++made;
            }
        }

        return made;
    }

    static constexpr const char* kBytes = "RIFF and the rest of a take";

    vorn::test::ScopedHomeFolder home; // the drag folder is in the application data folder
    vorn::test::TempFolder temporary; // inside the system's temporary folder, from which exports are taken
    const juce::File folder = temporary.child ("shared");
    const juce::File regular = folder.getChildFile ("regular"), pipe = folder.getChildFile ("pipe"), source = folder.getChildFile ("take.wav");

    std::atomic<bool> stopping { false };
    std::atomic<double> callStartedMs { 0.0 };
    std::atomic<int> heldCalls { 0 };
    std::thread swapper, watchdog;
};
} // namespace

TEST_F (SwappedSource, TheDragCopyNeverWaitsOnThePipe)
{
    const auto made = callOnCheckedSources ([] (const juce::File& checked)
                                            {
                                                // A copy made holds the regular file's bytes, whole.
                                                if (const auto copy = vorn::exports::prepareFileToDrag (checked); copy.has_value() && *copy != checked)
                                                {
                                                    EXPECT_EQ (copy->loadFileAsString(), kBytes);
                                                } });

    EXPECT_GT (made, 0) << "no call got past the check: the race was not run";
    EXPECT_EQ (heldCalls, 0) << "a copy waited for a writer on the pipe";
}

TEST_F (SwappedSource, TheSavedCopyNeverWaitsOnThePipe)
{
    const auto chosen = temporary.child ("saved.wav");
    const auto made = callOnCheckedSources ([&] (const juce::File& checked)
                                            {
                                                if (const auto opened = vorn::files::RegularFileStream::open (checked))
                                                {
                                                    ASSERT_TRUE (vorn::files::replaceWithCopy (*opened, chosen));
                                                    EXPECT_EQ (chosen.loadFileAsString(), kBytes);
                                                } });

    EXPECT_GT (made, 0) << "no call got past the check: the race was not run";
    EXPECT_EQ (heldCalls, 0) << "a copy waited for a writer on the pipe";
}
