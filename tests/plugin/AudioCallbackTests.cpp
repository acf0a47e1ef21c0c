/*
 * Tests VornGeneratorProcessor's audio callback by calling processBlock directly: non-finite
 * samples are zeroed on the way through, the host tempo is read from a play head, and a capture is
 * driven by the isListening and waitingForSound flags. The fixture prepares a processor at 48 kHz
 * in 512-sample blocks. It sets those public flags to arm the capture or to start recording. It
 * then reads recordedSamples, recordWritePos, recordingLevel and recordBuffer back. Parameterised
 * threshold cases and sweeps over length and write position cover the edges.
 */
#include "plugin/PluginProcessor.h"
#include "tests/plugin/ScratchHome.h"
#include "tests/support/CaseName.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <limits>
#include <optional>
#include <thread>

// The audio callback: pass-through, host tempo and the capture state machine.

namespace
{
constexpr double kRate = 48000.0;
constexpr int kBlock = 512;
// 2,880,000 / 512 = 5,625 whole blocks.
constexpr int kCaptureLength = 2880000; // 60 s at 48 kHz

/** A play head whose answer each test sets. */
struct TestPlayHead : juce::AudioPlayHead
{
    // An empty Optional means the host gave no position at all.
    juce::Optional<PositionInfo> getPosition() const override { return position; }

    // Leaving bpm unset gives a position without a tempo.
    void setTempo (std::optional<double> bpm)
    {
        PositionInfo info;

        if (bpm)
            info.setBpm (*bpm);

        position = info;
    }

    juce::Optional<PositionInfo> position;
};

/** A block whose every sample of every channel is `value`. */
juce::AudioBuffer<float> constantBlock (int channels, int length, float value)
{
    juce::AudioBuffer<float> block (channels, length);

    for (int channel = 0; channel < channels; ++channel)
        juce::FloatVectorOperations::fill (block.getWritePointer (channel), value, length);

    return block;
}

/** The sample's bits: a NaN compares equal to the same NaN. */
std::uint32_t bitsOf (float sample)
{
    // memcpy is the defined way to read a float's bits, so NaNs can be compared.
    std::uint32_t bits;
    std::memcpy (&bits, &sample, sizeof (bits));
    return bits;
}

/** Noise that differs between channels and blocks. */
juce::AudioBuffer<float> noiseBlock (int channels, int length, juce::Random& random)
{
    juce::AudioBuffer<float> block (channels, length);

    for (int channel = 0; channel < channels; ++channel)
        for (int i = 0; i < length; ++i)
            block.setSample (channel, i, random.nextFloat() * 2.0f - 1.0f);

    return block;
}

class AudioCallbackTest : public testing::Test
{
protected:
    void SetUp() override
    {
        brindlewave::test::freshAppDataFolder();
        // The capture buffer is sized here; tests that need another rate or layout prepare again.
        processor.prepareToPlay (kRate, kBlock);
    }

    void process (juce::AudioBuffer<float>& block)
    {
        juce::MidiBuffer midi;
        processor.processBlock (block, midi);
    }

    void process (juce::AudioBuffer<float>&& block) { process (block); }

    void arm()
    {
        // Armed: listening, but waiting for a block loud enough to start.
        processor.isListening = true;
        processor.waitingForSound = true;
    }

    void startRecording()
    {
        // Recording from the next block, with no threshold.
        processor.isListening = true;
        processor.waitingForSound = false;
    }

    void useMonoInput()
    {
        juce::AudioProcessor::BusesLayout layout;
        layout.inputBuses.add (juce::AudioChannelSet::mono());
        layout.outputBuses.add (juce::AudioChannelSet::stereo());
        // Mono in, stereo out: output channel 1 has no input behind it. The processor is prepared
        // again for the new layout.
        ASSERT_TRUE (processor.setBusesLayout (layout));
        processor.prepareToPlay (kRate, kBlock);
    }

    int recorded() const { return processor.recordedSamples; }

    // Reads the capture directly, without any lock.
    float captured (int channel, int index) { return processor.recordBuffer.getSample (channel, index); }

    VornGeneratorProcessor processor;
};

//==============================================================================
TEST_F (AudioCallbackTest, PassesStereoThroughAndZeroesOnlyNonFiniteSamples)
{
    juce::Random random (7);
    auto input = noiseBlock (2, kBlock, random);
    input.setSample (0, 3, std::numeric_limits<float>::quiet_NaN());
    input.setSample (1, 100, std::numeric_limits<float>::infinity());
    input.setSample (1, 511, -std::numeric_limits<float>::infinity());
    // denorm_min is finite, so it must pass through unchanged rather than be flushed to zero.
    input.setSample (0, 200, std::numeric_limits<float>::denorm_min());

    auto block = input;
    process (block);

    for (int channel = 0; channel < 2; ++channel)
    {
        for (int i = 0; i < kBlock; ++i)
        {
            const auto in = input.getSample (channel, i);
            const auto expected = std::isfinite (in) ? in : 0.0f;
            ASSERT_EQ (block.getSample (channel, i), expected) << "channel " << channel << " sample " << i;
        }
    }
}

TEST_F (AudioCallbackTest, SilencesTheOutputChannelThatHasNoInput)
{
    useMonoInput();

    // The host filled both channels, but only channel 0 carries input.
    auto block = constantBlock (2, kBlock, 0.25f);
    process (block);

    // Channel 1 is output-only, so it must be silenced; channel 0 passes through untouched.
    EXPECT_EQ (block.getMagnitude (1, 0, kBlock), 0.0f);
    EXPECT_EQ (block.getSample (0, 0), 0.25f);
    EXPECT_EQ (block.getSample (0, kBlock - 1), 0.25f);
}

TEST_F (AudioCallbackTest, DropsEveryMidiEventAlsoForAnEmptyBlock)
{
    TestPlayHead playHead;
    playHead.setTempo (90.0);
    processor.setPlayHead (&playHead);
    // Armed, so the capture path runs too; the MIDI must still be dropped.
    arm();

    for (const int length : { kBlock, 0 })
    {
        juce::AudioBuffer<float> block (2, length);
        block.clear();
        juce::MidiBuffer midi;
        midi.addEvent (juce::MidiMessage::noteOn (1, 60, 0.8f), 0);

        processor.processBlock (block, midi);

        EXPECT_TRUE (midi.isEmpty()) << "length " << length;

        // An empty block changes nothing but the MIDI: the tempo is not even read.
        if (length == kBlock)
            playHead.setTempo (140.0);
    }

    // 90 comes from the 512-sample block; the 140 set before the empty block was never read.
    EXPECT_EQ (processor.dawBpm.load(), 90.0f);
    // The play head is a local, so it is detached before it goes out of scope.
    processor.setPlayHead (nullptr);
}

TEST_F (AudioCallbackTest, KeepsTheLastTempoAboveZeroThatTheHostReported)
{
    TestPlayHead playHead;
    processor.setPlayHead (&playHead);

    struct Step
    {
        std::optional<std::optional<double>> report; // none: no position at all
        float expected;
    };

    const Step steps[] = {
        { std::optional<double> (120.0), 120.0f }, // a tempo is taken
        { std::optional<double>(), 120.0f }, // a position without tempo
        { std::nullopt, 120.0f }, // no position
        { std::optional<double> (0.0), 120.0f }, // a stopped host's 0
        { std::optional<double> (-60.0), 120.0f }, // nonsense
        { std::optional<double> (97.5), 97.5f }, // the next real tempo
    };

    for (const auto& step : steps)
    {
        // An outer nullopt clears the position; an inner one gives a position without a tempo.
        if (step.report)
            playHead.setTempo (*step.report);
        else
            playHead.position = {};

        process (juce::AudioBuffer<float> (2, 16));
        EXPECT_EQ (processor.dawBpm.load(), step.expected);
    }

    // Without any play head, the last tempo, 97.5, stays.
    processor.setPlayHead (nullptr);
    process (juce::AudioBuffer<float> (2, 16));
    EXPECT_EQ (processor.dawBpm.load(), 97.5f);
}

//==============================================================================
TEST_F (AudioCallbackTest, IdleCaptureDoesNotEvenMeasureTheLevel)
{
    // Waiting but not listening is idle: no level is measured and nothing is recorded.
    processor.waitingForSound = true;
    process (constantBlock (2, kBlock, 0.5f));

    EXPECT_EQ (processor.recordingLevel.load(), 0.0f);
    EXPECT_EQ (recorded(), 0);
}

struct ThresholdCase
{
    // One entry per block in both vectors.
    const char* name;
    std::vector<float> peaks; // one block each
    // recordedSamples expected after each block.
    std::vector<int> recordedAfter;
};

// Names the case in test listings.
void PrintTo (const ThresholdCase& c, std::ostream* out) { *out << c.name; }

class ThresholdTest : public AudioCallbackTest, public testing::WithParamInterface<ThresholdCase>
{
};

TEST_P (ThresholdTest, StartsRecordingWithTheFirstBlockThatReachesTheThreshold)
{
    arm();

    const auto& c = GetParam();

    for (size_t b = 0; b < c.peaks.size(); ++b)
    {
        // The peak sits in the last sample, so a block that starts the capture must be taken whole.
        auto block = constantBlock (2, kBlock, 0.0f);
        // Negative and in channel 1, so the level must be the absolute peak over all channels.
        block.setSample (1, kBlock - 1, -c.peaks[b]);
        process (block);

        EXPECT_EQ (processor.recordingLevel.load(), c.peaks[b]) << "block " << b;
        EXPECT_EQ (recorded(), c.recordedAfter[b]) << "block " << b;
    }

    const bool started = c.recordedAfter.back() > 0;
    EXPECT_EQ (processor.waitingForSound.load(), ! started);
    EXPECT_TRUE (processor.isListening.load());

    if (started)
    {
        // The last recorded sample is the peak itself, which proves the starting block was
        // captured whole.
        EXPECT_EQ (captured (1, c.recordedAfter.back() - 1), -c.peaks.back());
    }
}

// Together these cases put the start threshold at 0.002 inclusive: 0.002 starts and 0.0019999 does
// not. Once started, a silent block is still recorded, so 512 becomes 1024.
INSTANTIATE_TEST_SUITE_P (
    Peaks,
    ThresholdTest,
    testing::Values (ThresholdCase { "QuietThenLoud", { 0.001f, 0.001f, 0.003f }, { 0, 0, kBlock } },
                     ThresholdCase { "ExactlyTheThreshold", { 0.002f, 0.0f }, { kBlock, 2 * kBlock } },
                     ThresholdCase { "JustBelow", { 0.0019999f, 0.0019999f }, { 0, 0 } },
                     ThresholdCase { "Silence", { 0.0f }, { 0 } }),
    vorn::test::caseName);

TEST_F (AudioCallbackTest, TheLevelIsTheBlocksPeakWhereverItSitsAndIgnoresNaN)
{
    arm();

    // Lengths around 16 reach the short, whole-group and leftover cases; 0.0015 stays below the
    // threshold, so every block is measured while still waiting.
    for (const int length : { 1, 15, 16, 17, 37, 512 })
    {
        for (const int position : { 0, length / 2, length - 1 })
        {
            auto block = constantBlock (2, length, 0.001f);
            // The NaN shares its position with the peak in the other channel and must never win.
            block.setSample (0, position, std::numeric_limits<float>::quiet_NaN());
            block.setSample (1, position, -0.0015f);
            process (block);

            EXPECT_EQ (processor.recordingLevel.load(), 0.0015f) << length << " samples, peak at " << position;
        }
    }

    // An empty block leaves the last level in place.
    process (juce::AudioBuffer<float> (2, 0));
    EXPECT_EQ (processor.recordingLevel.load(), 0.0015f) << "an empty block measures nothing";
}

TEST_F (AudioCallbackTest, RecordsStereoInputChannelByChannelAtTheLargerPeak)
{
    startRecording();

    juce::Random random (3);
    auto input = noiseBlock (2, kBlock, random);
    // After halving, the noise peaks below 0.5, so the planted 0.99 must be the level.
    input.applyGain (0.5f);
    input.setSample (1, 10, 0.99f);
    input.setSample (0, 20, std::numeric_limits<float>::quiet_NaN());

    auto block = input;
    process (block);

    ASSERT_EQ (recorded(), kBlock);
    EXPECT_EQ (processor.recordingLevel.load(), 0.99f);

    // The capture takes the input as it came, non-finite samples included.
    EXPECT_TRUE (std::isnan (captured (0, 20)));

    for (int channel = 0; channel < 2; ++channel)
    {
        for (int i = 0; i < kBlock; ++i)
        {
            if (! (channel == 0 && i == 20))
            {
                ASSERT_EQ (captured (channel, i), input.getSample (channel, i)) << channel << "/" << i;
            }
        }
    }
}

// A recorded block is measured, copied into the capture and cleaned in one pass, in groups of samples
// with the odd ones at the end: every length, capture position and spot of a non-finite sample
// must come out the same as sample by sample.
TEST_F (AudioCallbackTest, ARecordedBlockIsCapturedRawAndPassedThroughCleanAtAnyLengthAndPosition)
{
    // The capture holds 60 s at the prepared rate: 2,880,000 at 48 kHz, 5,760,000 at 96 kHz, and
    // 6,000 here.
    constexpr double shortRate = 100.0; // a capture buffer of 6,000 samples
    constexpr int capacity = 6000;
    const auto nan = std::numeric_limits<float>::quiet_NaN();
    const auto inf = std::numeric_limits<float>::infinity();

    for (const bool mono : { false, true })
    {
        if (mono)
            useMonoInput();

        for (const int length : { 1, 15, 16, 17, 33, 512 })
        {
            for (const int start : { 0, 3, capacity - 10 })
            {
                SCOPED_TRACE (juce::String (mono ? "mono" : "stereo") + ", " + juce::String (length) + " samples from " + juce::String (start));
                // Preparing empties the capture, so each case starts clean before the write
                // position is set by hand.
                processor.prepareToPlay (shortRate, kBlock);
                processor.recordWritePos = start;
                processor.recordedSamples = start;
                startRecording();

                juce::Random random (length + start);
                auto input = noiseBlock (2, length, random);
                input.applyGain (0.5f);
                input.setSample (0, length - 1, nan); // the last sample, beyond the capture's end too
                input.setSample (mono ? 0 : 1, length / 2, -0.75f);

                if (start == 3)
                    input.setSample (mono ? 0 : 1, length / 3, -inf);

                // For a single sample, index 0 is also length/2, where the -0.75 peak sits in
                // mono, so that sample is left as it is.
                input.setSample (0, 0, length > 1 ? nan : input.getSample (0, 0));

                auto block = input;
                process (block);

                // At start 5990 with 512 samples, only 10 fit: recordedSamples reaches 6000 and
                // listening stops.
                const int numCaptured = juce::jmin (length, capacity - start);
                const int inputs = mono ? 1 : 2;
                EXPECT_EQ (recorded(), start + numCaptured);
                EXPECT_EQ (processor.isListening.load(), start + numCaptured < capacity);
                // An infinity counts towards the level but a NaN does not: start 3 plants -inf and
                // gives inf, the other cases give 0.75.
                EXPECT_EQ (processor.recordingLevel.load(), start == 3 ? inf : 0.75f);

                for (int channel = 0; channel < inputs; ++channel)
                {
                    for (int i = 0; i < length; ++i)
                    {
                        const auto in = input.getSample (channel, i);
                        ASSERT_EQ (block.getSample (channel, i), std::isfinite (in) ? in : 0.0f) << "output " << channel << "/" << i;
                    }
                }

                for (int channel = 0; channel < 2; ++channel)
                {
                    for (int i = 0; i < numCaptured; ++i)
                    {
                        // In mono, both capture channels hold input channel 0 bit for bit, NaNs
                        // included.
                        ASSERT_EQ (bitsOf (captured (channel, start + i)), bitsOf (input.getSample (mono ? 0 : channel, i))) << "capture " << channel << "/" << i;
                    }
                }
            }
        }
    }
}

TEST_F (AudioCallbackTest, ABlockFlaggedAsClearIsSilenceForTheLevelTheCaptureAndTheOutput)
{
    startRecording();

    // Flagged as clear by the host, while its memory still holds something else.
    auto block = constantBlock (2, kBlock, 0.0f);
    block.clear();

    for (int channel = 0; channel < 2; ++channel)
        juce::FloatVectorOperations::fill (const_cast<float*> (block.getReadPointer (channel)), 0.5f, kBlock);

    ASSERT_TRUE (block.hasBeenCleared());
    process (block);

    EXPECT_EQ (processor.recordingLevel.load(), 0.0f);
    // A cleared block still moves the capture on by its full length.
    EXPECT_EQ (recorded(), kBlock);

    // The host reads the memory, not the flag.
    for (int channel = 0; channel < 2; ++channel)
    {
        EXPECT_EQ (processor.recordBuffer.getMagnitude (channel, 0, kBlock), 0.0f);
        EXPECT_EQ (juce::FloatVectorOperations::findMaximum (block.getReadPointer (channel), kBlock), 0.0f) << "channel " << channel;
    }
}

TEST_F (AudioCallbackTest, RecordsMonoInputIntoBothCaptureChannels)
{
    useMonoInput();
    startRecording();

    juce::Random random (5);
    const auto input = noiseBlock (1, kBlock, random);

    auto block = constantBlock (2, kBlock, 0.0f);
    block.copyFrom (0, 0, input, 0, 0, kBlock);
    block.setSample (1, 0, 0.75f); // whatever the host left in the output-only channel is not input
    process (block);

    ASSERT_EQ (recorded(), kBlock);

    for (int i = 0; i < kBlock; ++i)
    {
        // Both capture channels copy the single input channel, not the 0.75 left in channel 1.
        ASSERT_EQ (captured (0, i), input.getSample (0, i));
        ASSERT_EQ (captured (1, i), input.getSample (0, i));
    }
}

TEST_F (AudioCallbackTest, FillsSixtySecondsAt48kHzIn5625BlocksThenStops)
{
    startRecording();
    auto block = constantBlock (2, kBlock, 0.1f);

    // 5,624 blocks leave exactly one block of room.
    for (int b = 0; b < kCaptureLength / kBlock - 1; ++b)
        process (block);

    EXPECT_TRUE (processor.isListening.load());

    process (block);

    // The final block fills the buffer exactly and ends the capture.
    EXPECT_EQ (processor.recordBuffer.getNumSamples(), kCaptureLength);
    EXPECT_EQ (recorded(), kCaptureLength);
    EXPECT_FALSE (processor.isListening.load());
    EXPECT_EQ (captured (0, kCaptureLength - 1), 0.1f);
}

TEST_F (AudioCallbackTest, ABlockThatStraddlesTheEndContributesOnlyWhatFits)
{
    startRecording();

    // A short first block puts the end of the buffer 412 samples into the last 512-sample block.
    process (constantBlock (2, 100, 0.1f));
    auto block = constantBlock (2, kBlock, 0.1f);

    // (2,880,000 - 100) / 512 = 5,624 whole blocks, which bring the total to 2,879,588, which is
    // 412 short of the end.
    const int fullBlocks = (kCaptureLength - 100) / kBlock;

    for (int b = 0; b < fullBlocks; ++b)
        process (block);

    ASSERT_TRUE (processor.isListening.load());
    ASSERT_EQ (recorded(), kCaptureLength - 412);

    // Only the first 412 of these 512 samples are taken.
    process (block);

    EXPECT_EQ (recorded(), kCaptureLength);
    EXPECT_FALSE (processor.isListening.load());

    // Idle now: further blocks change nothing.
    process (constantBlock (2, kBlock, 0.9f));
    EXPECT_EQ (recorded(), kCaptureLength);
    // The 0.9 block was never written.
    EXPECT_EQ (captured (0, kCaptureLength - 1), 0.1f);
}

TEST_F (AudioCallbackTest, PrepareDuringACaptureRestartsItInAnEmptyBuffer)
{
    startRecording();

    for (int b = 0; b < 4; ++b)
        process (constantBlock (2, kBlock, 0.5f));

    // Preparing again throws away the 2,048 samples recorded so far but keeps the capture running.
    processor.prepareToPlay (kRate, kBlock);

    EXPECT_EQ (recorded(), 0);
    EXPECT_EQ (processor.recordWritePos.load(), 0);
    EXPECT_EQ (processor.recordBuffer.getMagnitude (0, kCaptureLength), 0.0f);
    EXPECT_TRUE (processor.isListening.load());

    process (constantBlock (2, kBlock, 0.25f));

    EXPECT_EQ (recorded(), kBlock);
    EXPECT_EQ (captured (0, 0), 0.25f);
    // Past the new block, the buffer is still zero.
    EXPECT_EQ (captured (0, kBlock), 0.0f);
}

TEST_F (AudioCallbackTest, ReleaseDuringACaptureRecordsNothingUntilTheNextPrepare)
{
    startRecording();
    process (constantBlock (2, kBlock, 0.5f));

    processor.releaseResources();

    EXPECT_EQ (processor.recordBuffer.getNumChannels(), 0);
    EXPECT_EQ (processor.recordBuffer.getNumSamples(), 0);

    for (int b = 0; b < 3; ++b)
        process (constantBlock (2, kBlock, 0.5f));

    // While released, blocks add nothing, but the capture stays armed.
    EXPECT_EQ (recorded(), kBlock);
    EXPECT_TRUE (processor.isListening.load());

    processor.prepareToPlay (96000.0, kBlock);
    process (constantBlock (2, kBlock, 0.5f));

    EXPECT_EQ (processor.recordBuffer.getNumSamples(), 5760000);
    // The new prepare restarts the count, so only the one block after it is recorded.
    EXPECT_EQ (recorded(), kBlock);
    EXPECT_EQ (processor.hostSampleRate.load(), 96000.0);
}

TEST_F (AudioCallbackTest, ABusyAudioLockCostsTheBlockButNotTheLevelOrTheStart)
{
    arm();

    std::mutex m;
    std::condition_variable changed;
    bool held = false, release = false;

    // Holds audioLock until the main thread sets release.
    std::thread holder ([&]
                        {
                            const juce::ScopedLock lock (processor.audioLock);
                            std::unique_lock<std::mutex> guard (m);
                            held = true;
                            changed.notify_all();
                            changed.wait (guard, [&] { return release; }); });

    {
        // Wait until the lock is really held, or processBlock could take it first.
        std::unique_lock<std::mutex> guard (m);
        changed.wait (guard, [&]
                      { return held; });
    }

    // If this call waited for audioLock it would never return, because the holder lets go only
    // after it.
    process (constantBlock (2, kBlock, 0.5f));

    EXPECT_EQ (recorded(), 0);
    EXPECT_EQ (processor.recordingLevel.load(), 0.5f);
    // The level is measured and the capture starts even though this block's samples are lost.
    EXPECT_FALSE (processor.waitingForSound.load());

    {
        const std::lock_guard<std::mutex> guard (m);
        release = true;
    }
    changed.notify_all();
    holder.join();

    process (constantBlock (2, kBlock, 0.25f));

    EXPECT_EQ (recorded(), kBlock);
    // The capture begins with the first block that got the lock.
    EXPECT_EQ (captured (0, 0), 0.25f);
}

TEST_F (AudioCallbackTest, AnArmedCaptureBeforeAnyPrepareWaitsForRoom)
{
    VornGeneratorProcessor unprepared;
    unprepared.isListening = true;
    unprepared.waitingForSound = false;

    auto block = constantBlock (2, kBlock, 0.5f);
    juce::MidiBuffer midi;
    // Never prepared, so the capture buffer has no room for anything.
    unprepared.processBlock (block, midi);

    EXPECT_EQ (unprepared.recordedSamples.load(), 0);
    EXPECT_TRUE (unprepared.isListening.load());
    // The audio still passes through unchanged.
    EXPECT_EQ (block.getSample (1, 0), 0.5f);
}
} // namespace
