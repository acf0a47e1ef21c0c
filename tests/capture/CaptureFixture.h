#pragma once

#include "tests/support/NativeCaller.h"
#include "tests/support/ScopedHomeFolder.h"

#include <gtest/gtest.h>

#include <memory>

namespace vorn::test
{
/** The usual block size of the host in these tests. */
inline constexpr int kCaptureTestBlock = 512;

/** A tone on each channel (another pitch on the second), at `amplitude`. */
float toneSample (int channel, juce::int64 index, double rate, float amplitude);

/** A processor in a scratch home, its capture functions called as the bridge calls them, and its
    audio callback fed block by block; the status texts it reports are kept in order.
*/
class CaptureTest : public testing::Test
{
protected:
    void SetUp() override;
    void TearDown() override;

    /** Prepares the processor as a host does, with a mono or stereo input. */
    void prepare (double rate, int inputChannels);

    /** One block through the audio callback; `sample` gives each input sample by channel and index. */
    template <typename SampleFunction>
    void processBlock (int length, SampleFunction&& sample)
    {
        juce::AudioBuffer<float> block (2, length);

        for (int channel = 0; channel < 2; ++channel)
            for (int i = 0; i < length; ++i)
                block.setSample (channel, i, sample (channel, position + i));

        juce::MidiBuffer midi;
        processor->processBlock (block, midi);
        position += length;
    }

    bool answeredNullAtOnce (const char* name);

    ScopedHomeFolder home;
    std::unique_ptr<VornGeneratorProcessor> processor = std::make_unique<VornGeneratorProcessor>();
    NativeCaller caller { *processor };
    juce::StringArray statusTexts;
    juce::int64 position = 0;
};
} // namespace vorn::test
