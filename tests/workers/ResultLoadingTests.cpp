#include "WorkersTestSupport.h"

#include "plugin/LinearResampler.h"
#include "plugin/ResultDecoding.h"
#include "plugin/ResultDownload.h"
#include "tests/workers/ResultAudioFiles.h"

#include <sys/stat.h>

#include <thread>

using namespace vorn::result;
using vorn::test::Answer;

namespace
{
class ResultLoadingTest : public testing::Test
{
protected:
    void SetUp() override { formats.registerBasicFormats(); }

    juce::File writeWav (double rate, int channels, int length, const std::function<float (int, int)>& sampleAt)
    {
        const auto file = scratch.temp().getChildFile ("input.wav");
        const auto bytes = makeWav (rate, channels, length, sampleAt);
        file.replaceWithData (bytes.data(), bytes.size());
        return file;
    }

    DecodedResult decode (const juce::File& file, double hostRate, int maxSamples = 28800000)
    {
        return decodeResultFile (formats, formatsMutex, file, { hostRate, 1.0, maxSamples }, stop);
    }

    // The plain way: the whole file in one read, then every output sample in one pass.
    juce::AudioBuffer<float> decodeInOneGo (const juce::File& file, double hostRate)
    {
        std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (file));

        if (reader == nullptr)
            return {};

        const auto length = (int) reader->lengthInSamples;
        juce::AudioBuffer<float> source ((int) reader->numChannels, length);

        if (! reader->read (&source, 0, length, 0, true, true))
            source.clear();

        if (std::abs (reader->sampleRate - hostRate) <= 1.0 || hostRate <= 0.0)
            return source;

        const auto ratio = hostRate / reader->sampleRate;
        juce::AudioBuffer<float> out (source.getNumChannels(), vorn::audio::resampledLength (length, ratio, 28800000));

        for (int ch = 0; ch < source.getNumChannels(); ++ch)
            vorn::audio::resampleLinear (source.getReadPointer (ch), length, out.getWritePointer (ch), out.getNumSamples(), ratio);

        return out;
    }

    ScratchEnvironment scratch;
    juce::AudioFormatManager formats;
    std::mutex formatsMutex;
    std::atomic<bool> stop { false };
};

float ramp (int, int i) { return (float) i / 32768.0f; } // exact in 16 bits
} // namespace

TEST (ResultExtension, FirstListedExtensionAnywhereInTheUrlElseMp3)
{
    const std::vector<std::pair<juce::String, juce::String>> cases {
        { "https://h/a.mp3?f=x.flac", ".flac" },
        { "https://h/a?format=X.WAV", ".wav" },
        { "https://h/a.ogg.aiff", ".ogg" },
        { "https://h/a.aiff", ".aiff" },
        { "https://h/a", ".mp3" },
        { "https://h/a.flac.wav", ".wav" },
    };

    for (const auto& [url, extension] : cases)
        EXPECT_EQ (extensionForUrl (url), extension) << url;
}

TEST (LinearResampler, LengthsAndInterpolation)
{
    EXPECT_EQ (vorn::audio::resampledLength (48000, 44100.0 / 48000.0, 28800000), 44100);
    EXPECT_EQ (vorn::audio::resampledLength (1001, 0.91875, 28800000), 919); // 919.66 truncated
    EXPECT_EQ (vorn::audio::resampledLength (20000000, 2.0, 28800000), 28800000);

    const float source[] = { 0.0f, 1.0f, 0.5f };
    float out[7];
    vorn::audio::resampleLinear (source, 3, out, 7, 2.0);
    const float expected[] = { 0.0f, 0.5f, 1.0f, 0.75f, 0.5f, 0.5f, 0.5f }; // past the end: the last sample
    for (int i = 0; i < 7; ++i)
        EXPECT_FLOAT_EQ (out[i], expected[i]) << i;
}

TEST_F (ResultLoadingTest, ResamplesOnlyWhenTheRatesDifferByMoreThanTheTolerance)
{
    const auto file = writeWav (44100.0, 2, 1000, ramp);

    struct Case
    {
        double hostRate;
        int length;
        double rate;
        bool resampled;
    };
    const std::vector<Case> cases {
        { 44101.0, 1000, 44100.0, false }, // difference 1.0: kept
        { 44099.0, 1000, 44100.0, false },
        { 0.0, 1000, 44100.0, false }, // never prepared
        { 44101.5, 1000, 44101.5, true }, // 1000 × 1.0000340 = 1000.03
        { 88200.0, 2000, 88200.0, true },
        { 22050.0, 500, 22050.0, true },
    };

    for (const auto& c : cases)
    {
        auto result = decode (file, c.hostRate);
        ASSERT_EQ (result.outcome, DecodeOutcome::loaded) << c.hostRate;
        EXPECT_EQ (result.audio.getNumSamples(), c.length) << c.hostRate;
        EXPECT_EQ (result.sampleRate, c.rate) << c.hostRate;
        EXPECT_EQ (result.fileLength, 1000);

        if (! c.resampled)
        {
            EXPECT_NEAR (result.audio.getSample (1, 999), ramp (1, 999), 1.0 / 16384);
        }
    }
}

TEST_F (ResultLoadingTest, RefusesLengthsOutsideTheLimitsAndWhatIsNotAudio)
{
    EXPECT_EQ (decode (writeWav (44100.0, 1, 0, ramp), 48000.0).outcome, DecodeOutcome::badLength);
    EXPECT_EQ (decode (writeWav (44100.0, 1, 101, ramp), 48000.0, 100).outcome, DecodeOutcome::badLength);
    EXPECT_EQ (decode (writeWav (44100.0, 1, 100, ramp), 0.0, 100).outcome, DecodeOutcome::loaded);

    // Upwards the result is cut at the limit too.
    auto cut = decode (writeWav (44100.0, 1, 100, ramp), 88200.0, 150);
    ASSERT_EQ (cut.outcome, DecodeOutcome::loaded);
    EXPECT_EQ (cut.audio.getNumSamples(), 150);

    // A header that claims many channels may not take more than two channels' worth of memory.
    EXPECT_EQ (decode (writeWav (44100.0, 3, 100, ramp), 0.0, 100).outcome, DecodeOutcome::badLength);
    EXPECT_EQ (decode (writeWav (44100.0, 2, 100, ramp), 0.0, 100).outcome, DecodeOutcome::loaded);

    const auto junk = scratch.temp().getChildFile ("junk.wav");
    junk.replaceWithText ("RIFF but not really");
    EXPECT_EQ (decode (junk, 48000.0).outcome, DecodeOutcome::noReader);
    EXPECT_TRUE (junk.existsAsFile());
}

TEST_F (ResultLoadingTest, TheResampledResultIsBoundedOverAllItsChannels)
{
    // About 100 bytes claiming 600 frames of 1,000 channels at 1 Hz: little to hold as it is, but
    // at 48 kHz 28,800,000 samples in each of the 1,000 channels, about 115 GB.
    const auto hollow = scratch.temp().getChildFile ("hollow.wav");
    const auto bytes = makeHollowWav (1, 1000, 600);
    ASSERT_EQ (bytes.size(), 100u);
    hollow.replaceWithData (bytes.data(), bytes.size());

    EXPECT_EQ (decode (hollow, 48000.0).outcome, DecodeOutcome::badLength);
    EXPECT_EQ (decode (hollow, 0.0).outcome, DecodeOutcome::loaded);

    // At the edge, with a limit of 100 samples: the result may take what two channels at the limit take.
    struct Case
    {
        int channels, length;
        DecodeOutcome outcome;
    };

    for (const auto& c : std::initializer_list<Case> {
             { 2, 50, DecodeOutcome::loaded }, // 2 × 100 resampled samples
             { 3, 30, DecodeOutcome::loaded }, // 3 × 60
             { 3, 40, DecodeOutcome::badLength }, // 3 × 80, though the file's 3 × 40 would fit
         })
    {
        const auto outcome = decode (writeWav (44100.0, c.channels, c.length, ramp), 88200.0, 100).outcome;
        EXPECT_EQ (outcome, c.outcome) << c.channels << " channels of " << c.length;
    }
}

TEST_F (ResultLoadingTest, AStopBeforeDecodingKeepsTheDownloadedFile)
{
    const auto file = writeWav (44100.0, 2, 100, ramp);
    stop = true;

    EXPECT_EQ (decode (file, 48000.0).outcome, DecodeOutcome::stopped);
    EXPECT_TRUE (file.existsAsFile());
}

// A long result is read and resampled a piece at a time: the pieces must join into exactly the samples
// that one read and one pass give, in every format, resampled down, up or not at all.
TEST_F (ResultLoadingTest, ALongResultDecodesToTheSamplesOfOneWholeRead)
{
    using result_files::Format;

    struct Case
    {
        double fileRate, hostRate;
    };

    for (const auto format : { Format::wav, Format::flac, Format::mp3 })
    {
        for (const auto& c : { Case { 48000.0, 44100.0 }, Case { 44100.0, 48000.0 }, Case { 44100.0, 44100.0 } })
        {
            const auto file = result_files::makeToneFile (scratch.temp(), format, c.fileRate, 2, 2.5);
            SCOPED_TRACE (file.getFileName() + " for a host at " + juce::String (c.hostRate));
            ASSERT_TRUE (file.existsAsFile());

            const auto expected = decodeInOneGo (file, c.hostRate);
            const auto result = decode (file, c.hostRate);
            ASSERT_EQ (result.outcome, DecodeOutcome::loaded);
            ASSERT_GT (expected.getNumSamples(), 100000); // several pieces, the last one partial
            ASSERT_EQ (result.audio.getNumChannels(), expected.getNumChannels());
            ASSERT_EQ (result.audio.getNumSamples(), expected.getNumSamples());

            for (int ch = 0; ch < expected.getNumChannels(); ++ch)
            {
                const auto* got = result.audio.getReadPointer (ch);
                const auto* want = expected.getReadPointer (ch);
                const auto firstDifference = std::mismatch (got, got + expected.getNumSamples(), want).first - got;
                EXPECT_EQ (firstDifference, expected.getNumSamples()) << "channel " << ch << " differs first at this sample";
            }
        }
    }
}

TEST_F (ResultLoadingTest, AStopDuringTheResamplingLoadsNothingAndDeletesTheFile)
{
    // 600 samples at 1 Hz are read at once and become 28,800,000 at 48 kHz, so the stop comes while
    // they are resampled, long before the end.
    const auto file = writeWav (1.0, 1, 600, ramp);
    std::atomic<double> stoppedAt { 0.0 };
    std::thread stopper ([&]
                         {
                             std::this_thread::sleep_for (std::chrono::milliseconds (20));
                             stoppedAt = juce::Time::getMillisecondCounterHiRes();
                             stop = true; });

    const auto result = decode (file, 48000.0);
    const auto returnedAt = juce::Time::getMillisecondCounterHiRes();
    stopper.join();

    const auto ms = returnedAt - stoppedAt;
    std::cout << "[ measure  ] the decode returned " << ms << " ms after the stop" << std::endl;
    EXPECT_LT (ms, 2000.0);
    EXPECT_EQ (result.outcome, DecodeOutcome::stopped);
    EXPECT_EQ (result.audio.getNumSamples(), 0);
    EXPECT_FALSE (file.existsAsFile());
}

TEST_F (ResultLoadingTest, TheResultFileIsCreatedAfreshForItsOwnerOnly)
{
    vorn::test::LoopbackServer server;
    server.always ("/r.wav", Answer::binary ("new bytes", "audio/wav"));
    const auto url = juce::String (server.url() + "/r.wav");

    const auto target = temporaryResultFile ("ab-12", ".wav");
    EXPECT_EQ (target, scratch.temp().getChildFile ("vorn_gen_ab-12.wav"));
    const DownloadBounds bounds { 5000, 8192, 1000 };

    // Someone planted a link to a file of the user's under the predictable name.
    const auto victim = scratch.home().getChildFile ("victim.txt");
    victim.replaceWithText ("precious");
    ASSERT_TRUE (victim.createSymbolicLink (target, true));

    EXPECT_EQ (downloadToFile (url, target, bounds, stop), DownloadOutcome::complete);
    EXPECT_EQ (victim.loadFileAsString(), "precious");
    EXPECT_FALSE (target.isSymbolicLink());
    EXPECT_EQ (target.loadFileAsString(), "new bytes");

    // Owner read and write exactly, whatever the umask the host runs with: 0477 would leave the
    // owner unable to read the download back for decoding.
    for (const auto mask : { mode_t { 022 }, mode_t { 0 }, mode_t { 0477 } })
    {
        if (mask != 022)
        {
            const auto previousMask = ::umask (mask);
            const auto outcome = downloadToFile (url, target, bounds, stop);
            ::umask (previousMask);
            ASSERT_EQ (outcome, DownloadOutcome::complete) << "umask " << mask;
        }

        struct stat info
        {
        };
        ASSERT_EQ (::lstat (target.getFullPathName().toRawUTF8(), &info), 0);
        EXPECT_EQ (info.st_mode & 0777, 0600) << "umask " << mask;
    }

    // A folder in the way cannot be replaced: the download reports a write failure.
    target.deleteFile();
    target.createDirectory();
    EXPECT_EQ (downloadToFile (url, target, bounds, stop), DownloadOutcome::writeFailed);
    EXPECT_TRUE (target.isDirectory());
}

TEST_F (ResultLoadingTest, TheResultUrlIsRequestedExactlyAsTheServerGaveIt)
{
    // Signed links carry their signature in the query: a '+', an escape or the order of the
    // parameters changed on the way would make the storage server refuse the download.
    vorn::test::LoopbackServer server;
    server.always ("/r.wav", Answer::binary ("bytes", "audio/wav"));
    const std::string query = "?sig=ab+c%2Fd%3D&b=2&a=1&empty=";
    const auto url = juce::String (server.url() + "/r.wav" + query);

    const auto target = temporaryResultFile ("exact-url", ".wav");
    EXPECT_EQ (downloadToFile (url, target, { 5000, 8192, 1000 }, stop), DownloadOutcome::complete);

    const auto requests = server.requestsTo ("/r.wav");
    ASSERT_EQ (requests.size(), 1u);
    EXPECT_EQ (requests[0].target, "/r.wav" + query);
}
