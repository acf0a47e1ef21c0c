// The capture as the page drives it, through the real audio callback: blocks of a known signal go
// through processBlock, the page's functions are called as the bridge calls them, and the WAV file
// that comes back in Base64 is decoded with JUCE's reader and compared with what went in.

#include "editor/AudioCacheFolder.h"
#include "editor/CaptureWavFile.h"
#include "tests/capture/CaptureFixture.h"
#include "tests/capture/DecodedWav.h"
#include "tests/support/CaseName.h"

#include <gtest/gtest.h>

#include <regex>
#include <thread>

namespace
{
using vorn::test::CaptureTest;
using vorn::test::decodeWav;
using vorn::test::toneSample;

constexpr int kBlock = vorn::test::kCaptureTestBlock;

// A 16-bit file holds each sample to within one step of 1/32768.
constexpr float kSixteenBitTolerance = 1.0f / 32768.0f + 1.0e-6f;

//==============================================================================
struct SignalCase
{
    const char* name;
    double rate;
    int inputChannels;
};

class CaptureOfASignal : public CaptureTest,
                         public testing::WithParamInterface<SignalCase>
{
};

TEST_P (CaptureOfASignal, ComesBackAsTheSixteenBitStereoWavOfWhatWasRecorded)
{
    const auto [caseName, rate, inputChannels] = GetParam();
    prepare (rate, inputChannels);

    // Silence, then a tone too faint to start the capture, then a loud one that begins inside a
    // block: that whole block is the first one recorded, faint start included.
    constexpr juce::int64 faintFrom = 4 * kBlock, loudFrom = 8 * kBlock + 100;
    const auto recordedFrom = 8 * kBlock;
    const auto input = [&] (int channel, juce::int64 index)
    {
        // The output channel of a mono input carries noise that must never be recorded.
        if (channel == 1 && inputChannels == 1)
            return 0.9f;

        const auto amplitude = index < faintFrom ? 0.0f : index < loudFrom ? 0.001f
                                                                           : 0.5f;
        return toneSample (channel, index, rate, amplitude);
    };

    EXPECT_EQ (caller.callAndWait ("startListening"), juce::var (true));
    EXPECT_EQ (statusTexts, juce::StringArray { "Waiting for sound..." });

    while (position < recordedFrom)
        processBlock (kBlock, input);

    EXPECT_EQ (processor->recordedSamples.load(), 0);
    EXPECT_NEAR ((double) caller.callAndWait ("getRecordingLevel"), 0.001, 0.0001);

    // One and a half seconds exactly, in blocks of the usual size and a shorter last one.
    const auto recordedLength = (juce::int64) (rate * 1.5);
    while (position < recordedFrom + recordedLength)
        processBlock ((int) juce::jmin<juce::int64> (kBlock, recordedFrom + recordedLength - position), input);

    EXPECT_EQ (caller.callAndWait ("stopListening"), juce::var (true));
    EXPECT_EQ (statusTexts[1], "Recorded 1.5s");

    // Stopped: nothing more is recorded, and the level stays the last one measured.
    const auto lastLevel = (double) caller.callAndWait ("getRecordingLevel");
    EXPECT_NEAR (lastLevel, 0.5, 0.01);
    processBlock (kBlock, [] (int, juce::int64)
                  { return 0.01f; });
    EXPECT_EQ ((double) caller.callAndWait ("getRecordingLevel"), lastLevel);

    const auto calledAt = juce::Time::getCurrentTime();
    const auto answer = caller.callAndWait ("getRecordedAudioFile");
    const auto answeredAt = juce::Time::getCurrentTime();

    ASSERT_EQ (vorn::test::keysOf (answer), (juce::StringArray { "path", "name", "size", "base64" }));
    const auto name = answer["name"].toString();
    EXPECT_TRUE (std::regex_match (name.toStdString(), std::regex (R"(Capture-\d{8}-\d{6}\.wav)"))) << name;
    EXPECT_TRUE (name == vorn::capture::captureFileName (calledAt) || name == vorn::capture::captureFileName (answeredAt)) << name;

    const auto file = vorn::cache::audioCacheDir().getChildFile (name);
    EXPECT_EQ (answer["path"].toString(), file.getFullPathName());

    const auto bytes = vorn::test::decodeBase64 (answer["base64"].toString());
    EXPECT_EQ ((juce::int64) answer["size"], file.getSize());
    EXPECT_EQ ((juce::int64) bytes.getSize(), file.getSize());

    juce::MemoryBlock onDisk;
    ASSERT_TRUE (file.loadFileAsData (onDisk));
    EXPECT_TRUE (bytes == onDisk);

    const auto wav = decodeWav (bytes);
    ASSERT_TRUE (wav.has_value());
    EXPECT_EQ (wav->channels, 2u);
    EXPECT_EQ (wav->bitsPerSample, 16u);
    EXPECT_EQ (wav->sampleRate, rate);
    EXPECT_EQ (wav->metadataEntries, 0);
    ASSERT_EQ (wav->samples.getNumSamples(), recordedLength);

    for (int channel = 0; channel < 2; ++channel)
    {
        // A mono input is recorded into both channels.
        const auto inputChannel = inputChannels == 1 ? 0 : channel;

        for (int i = 0; i < recordedLength; ++i)
            ASSERT_NEAR (wav->samples.getSample (channel, i), input (inputChannel, recordedFrom + i), kSixteenBitTolerance)
                << "channel " << channel << ", sample " << i;
    }
}

INSTANTIATE_TEST_SUITE_P (RatesAndInputs,
                          CaptureOfASignal,
                          testing::Values (SignalCase { "Mono44k1", 44100.0, 1 },
                                           SignalCase { "Stereo44k1", 44100.0, 2 },
                                           SignalCase { "Mono48k", 48000.0, 1 },
                                           SignalCase { "Stereo48k", 48000.0, 2 }),
                          vorn::test::caseName);

//==============================================================================
TEST_F (CaptureTest, AFullBufferStopsByItselfAndIsWrittenWhole)
{
    constexpr double rate = 48000.0;
    constexpr int fullLength = 2880000, bigBlock = 48000;
    prepare (rate, 2);

    caller.callAndWait ("startListening");

    // 61 blocks of one second: the last one straddles the end, and only what fits is kept.
    const auto tone = [] (int channel, juce::int64 index)
    { return toneSample (channel, index, rate, 0.25f); };

    for (int block = 0; block < 61; ++block)
        processBlock (bigBlock, tone);

    EXPECT_FALSE (processor->isListening.load());
    EXPECT_EQ (processor->recordedSamples.load(), fullLength);

    caller.callAndWait ("stopListening");
    EXPECT_EQ (statusTexts[1], "Recorded 60.0s");

    const auto answer = caller.callAndWait ("getRecordedAudioFile");
    const auto wav = decodeWav (vorn::test::decodeBase64 (answer["base64"].toString()));
    ASSERT_TRUE (wav.has_value());
    ASSERT_EQ (wav->samples.getNumSamples(), fullLength);
    EXPECT_EQ ((juce::int64) answer["size"], vorn::cache::audioCacheDir().getChildFile (answer["name"].toString()).getSize());

    for (int channel = 0; channel < 2; ++channel)
        for (int i = 0; i < fullLength; i += 997)
            ASSERT_NEAR (wav->samples.getSample (channel, i), tone (channel, i), kSixteenBitTolerance) << "sample " << i;
}

TEST_F (CaptureTest, StoppingBeforeAnySoundRecordsNothing)
{
    // Before the host prepared the plug-in there is no sample rate to count seconds with.
    caller.callAndWait ("startListening");
    caller.callAndWait ("stopListening");
    EXPECT_EQ (statusTexts[1], "Recorded 0 samples");

    prepare (44100.0, 2);
    caller.callAndWait ("startListening");
    processBlock (kBlock, [] (int, juce::int64)
                  { return 0.0019f; });
    caller.callAndWait ("stopListening");
    EXPECT_EQ (statusTexts[3], "Recorded 0.0s");

    EXPECT_TRUE (answeredNullAtOnce ("getRecordedAudioFile"));
    EXPECT_EQ (vorn::cache::audioCacheDir().getNumberOfChildFiles (juce::File::findFilesAndDirectories), 0);
}

TEST_F (CaptureTest, StartingAgainDropsTheCaptureAndWaitsForSoundAgain)
{
    prepare (48000.0, 2);
    caller.callAndWait ("startListening");
    processBlock (kBlock, [] (int, juce::int64)
                  { return 0.3f; });
    ASSERT_EQ (processor->recordedSamples.load(), kBlock);
    processor->isPlaying = true;

    caller.callAndWait ("startListening");

    EXPECT_EQ (processor->recordedSamples.load(), 0);
    EXPECT_TRUE (processor->waitingForSound.load());
    EXPECT_TRUE (processor->isListening.load());
    EXPECT_FALSE (processor->isPlaying.load());
    EXPECT_EQ (processor->recordBuffer.getMagnitude (0, 0, kBlock), 0.0f);
    EXPECT_TRUE (answeredNullAtOnce ("getRecordedAudioFile"));
}

TEST_F (CaptureTest, NothingToWriteOnceTheHostReleasedItsResources)
{
    prepare (48000.0, 2);
    caller.callAndWait ("startListening");
    processBlock (kBlock, [] (int, juce::int64)
                  { return 0.3f; });

    processor->releaseResources();

    EXPECT_EQ (processor->recordedSamples.load(), kBlock);
    EXPECT_TRUE (answeredNullAtOnce ("getRecordedAudioFile"));
}

TEST_F (CaptureTest, ASecondFileInTheSameSecondReplacesTheFirst)
{
    prepare (48000.0, 2);
    caller.callAndWait ("startListening");

    const auto loud = [] (int channel, juce::int64 index)
    { return toneSample (channel, index, 48000.0, 0.5f); };
    processBlock (kBlock, loud);

    // The name holds the second of the call: the two calls start as a second begins, and only a
    // machine that takes the whole second over them puts them in two (then they go again).
    for (int attempt = 0; attempt < 3; ++attempt)
    {
        std::this_thread::sleep_for (std::chrono::milliseconds (1000 - juce::Time::getCurrentTime().getMilliseconds()));

        const auto first = caller.callAndWait ("getRecordedAudioFile");
        const auto filesAfterTheFirst = vorn::cache::audioCacheDir().getNumberOfChildFiles (juce::File::findFiles);
        processBlock (kBlock, loud);
        const auto second = caller.callAndWait ("getRecordedAudioFile");

        if (first["name"] != second["name"])
            continue;

        EXPECT_EQ (second["path"], first["path"]);
        EXPECT_EQ ((juce::int64) second["size"], (juce::int64) first["size"] + kBlock * 4);

        juce::MemoryBlock onDisk;
        ASSERT_TRUE (juce::File (second["path"].toString()).loadFileAsData (onDisk));
        EXPECT_TRUE (onDisk == vorn::test::decodeBase64 (second["base64"].toString()));
        EXPECT_EQ (vorn::cache::audioCacheDir().getNumberOfChildFiles (juce::File::findFiles), filesAfterTheFirst)
            << "the second call made a file of its own";
        return;
    }

    FAIL() << "no two calls fell into the same second";
}

TEST_F (CaptureTest, CapturesWhileTheAudioThreadRuns)
{
    // The page arms, fetches and stops over and over while the host's audio thread records.
    prepare (48000.0, 2);
    std::atomic<bool> running { true };

    std::thread audio ([this, &running]
                       {
                           juce::AudioBuffer<float> block (2, kBlock);
                           juce::MidiBuffer midi;

                           while (running)
                           {
                               for (int channel = 0; channel < 2; ++channel)
                                   juce::FloatVectorOperations::fill (block.getWritePointer (channel), 0.25f, kBlock);

                               processor->processBlock (block, midi);
                               std::this_thread::sleep_for (std::chrono::microseconds (200));
                           } });

    // However the rounds end, the audio thread stops first.
    const juce::ScopeGuard stopAudio { [&]
                                       {
                                           running = false;
                                           audio.join();
                                       } };

    for (int round = 0; round < 10; ++round)
    {
        caller.callAndWait ("startListening");

        for (int wait = 0; wait < 10000 && processor->recordedSamples.load() < 4 * kBlock; ++wait)
            juce::MessageManager::getInstance()->runDispatchLoopUntil (1);

        ASSERT_GE (processor->recordedSamples.load(), 4 * kBlock) << "the audio thread recorded nothing";

        const auto answer = caller.callAndWait ("getRecordedAudioFile");
        caller.callAndWait ("stopListening");

        const auto wav = decodeWav (vorn::test::decodeBase64 (answer["base64"].toString()));
        ASSERT_TRUE (wav.has_value()) << "round " << round;
        EXPECT_GE (wav->samples.getNumSamples(), 4 * kBlock);
        EXPECT_EQ (wav->samples.findMinMax (0, 0, wav->samples.getNumSamples()), juce::Range<float> (0.25f, 0.25f));
    }
}
} // namespace
