/*
 * Tests that processBlock neither allocates nor frees on the calling thread, with capture idle,
 * armed or recording, and with a mono input. A fixed-tempo play head, a low sample rate and 600
 * blocks of mixed lengths drive the processor into every capture branch, including filling the
 * capture buffer. Only the processBlock call sits inside the counting scope; filling the block and
 * adding MIDI happen outside it. A last case checks that the counter itself sees allocations.
 */
#include "plugin/PluginProcessor.h"
#include "tests/plugin/AllocationCounter.h"
#include "tests/plugin/ScratchHome.h"
#include "tests/support/CaseName.h"

#include <gtest/gtest.h>

#include <limits>

// The audio callback allocates and frees nothing, in every capture state. This program replaces the
// global allocator to count what the calling thread does.

namespace
{
using brindlewave::test::ScopedAllocationCount;

// Reports 128 BPM and playing, so the test can check the tempo reached dawBpm.
struct TempoPlayHead : juce::AudioPlayHead
{
    juce::Optional<PositionInfo> getPosition() const override
    {
        PositionInfo info;
        info.setBpm (128.0);
        info.setIsPlaying (true);
        return info;
    }
};

// Each state is set through two flags: idle is not listening and waiting, armed is listening and
// waiting, recording is listening and not waiting.
enum class CaptureState
{
    idle,
    armed,
    recording
};

struct RealtimeCase
{
    const char* name;
    CaptureState state;
    bool monoInput;
};

// Names the case in test listings.
void PrintTo (const RealtimeCase& c, std::ostream* out) { *out << c.name; }

class RealtimeTest : public testing::TestWithParam<RealtimeCase>
{
protected:
    void SetUp() override { brindlewave::test::freshAppDataFolder(); }
};

TEST_P (RealtimeTest, ProcessBlockNeitherAllocatesNorFrees)
{
    const auto& c = GetParam();

    VornGeneratorProcessor processor;
    TempoPlayHead playHead;
    processor.setPlayHead (&playHead);

    if (c.monoInput)
    {
        juce::AudioProcessor::BusesLayout layout;
        layout.inputBuses.add (juce::AudioChannelSet::mono());
        layout.outputBuses.add (juce::AudioChannelSet::stereo());
        // Mono into stereo is an accepted layout, so this must succeed before preparing.
        ASSERT_TRUE (processor.setBusesLayout (layout));
    }

    constexpr double rate = 8000.0; // a short capture buffer, so that recording also fills it
    constexpr int maxBlock = 4096;
    processor.prepareToPlay (rate, maxBlock);

    processor.isListening = c.state != CaptureState::idle;
    processor.waitingForSound = c.state != CaptureState::recording;

    juce::AudioBuffer<float> block (2, maxBlock);
    juce::MidiBuffer midi;
    midi.ensureSize (64);
    juce::Random random (11);

    size_t allocations = 0, releases = 0;
    int processed = 0;

    // 600 blocks of mixed lengths cover more than the 480,000 samples of the capture buffer.
    for (int b = 0; b < 600; ++b)
    {
        // Every seventh block is empty; the others run from 1 to 4096 samples, for example block 1
        // is 998 samples and block 5 is 890, from 4985 mod 4096 plus 1.
        const int length = b % 7 == 0 ? 0 : (b * 997) % maxBlock + 1;

        for (int channel = 0; channel < 2; ++channel)
            for (int i = 0; i < length; ++i)
                block.setSample (channel, i, (random.nextFloat() - 0.5f) * (c.state == CaptureState::armed ? 0.002f : 1.0f));

        // The other states start each block with a NaN, so the callback also meets a non-finite
        // sample.
        if (c.state != CaptureState::armed)
            block.setSample (0, 0, std::numeric_limits<float>::quiet_NaN());
        midi.addEvent (juce::MidiMessage::noteOn (1, 60, 0.5f), 0);

        // Wraps the block's own channel memory at this block's length, outside the counted scope.
        juce::AudioBuffer<float> view (block.getArrayOfWritePointers(), 2, length);

        {
            // Counts only allocations and releases made on this thread while processBlock runs.
            const ScopedAllocationCount count;
            processor.processBlock (view, midi);
            allocations += count.allocations();
            releases += count.releases();
        }

        processed += length;
    }

    EXPECT_EQ (allocations, 0u);
    EXPECT_EQ (releases, 0u);
    EXPECT_EQ (processor.dawBpm.load(), 128.0f);

    switch (c.state)
    {
        case CaptureState::idle:
            EXPECT_EQ (processor.recordedSamples.load(), 0);
            break;
        case CaptureState::armed:
            EXPECT_TRUE (processor.waitingForSound.load());
            EXPECT_GT (processor.recordingLevel.load(), 0.0f);
            break;
        case CaptureState::recording:
            // Recording must have been fed more than the buffer holds, stopped at exactly 480000
            // samples and turned listening off.
            EXPECT_GT (processed, 480000);
            EXPECT_EQ (processor.recordedSamples.load(), 480000);
            EXPECT_FALSE (processor.isListening.load());
            break;
    }

    // The processor is destroyed after playHead, so the pointer is cleared before playHead goes
    // out of scope.
    processor.setPlayHead (nullptr);
}

INSTANTIATE_TEST_SUITE_P (States,
                          RealtimeTest,
                          testing::Values (RealtimeCase { "Idle", CaptureState::idle, false },
                                           RealtimeCase { "Armed", CaptureState::armed, false },
                                           RealtimeCase { "Recording", CaptureState::recording, false },
                                           RealtimeCase { "RecordingMonoInput", CaptureState::recording, true }),
                          vorn::test::caseName);

TEST (AllocationCounterTest, SeesTheAllocationsOfAudioBuffersAndOfNew)
{
    const ScopedAllocationCount count;
    juce::AudioBuffer<float> buffer (2, 64);
    auto owned = std::make_unique<int> (1);
    owned.reset();

    // The buffer and the make_unique each allocate at least once and reset frees once, so the
    // counter must report at least 2 and 1.
    EXPECT_GE (count.allocations(), 2u);
    EXPECT_GE (count.releases(), 1u);
}
} // namespace
