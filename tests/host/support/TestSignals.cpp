/*
 * Builds seeded noise with non-finite samples planted in it, and checks a pass-through's output
 * against its input. The same seed always gives the same block, so a failure repeats. The check
 * accepts extra output channels but compares only the input's channels.
 */
#include "tests/host/support/TestSignals.h"

#include <cmath>
#include <limits>

namespace brindlewave::host
{
juce::AudioBuffer<float> noiseWithNonFiniteSamples (int numChannels, int numSamples, juce::int64 seed)
{
    juce::Random random (seed);
    juce::AudioBuffer<float> block (numChannels, numSamples);

    for (int channel = 0; channel < numChannels; ++channel)
        for (int i = 0; i < numSamples; ++i)
            block.setSample (channel, i, random.nextFloat() * 2.0f - 1.0f);

    const float planted[] = { std::numeric_limits<float>::quiet_NaN(),
                              std::numeric_limits<float>::infinity(),
                              -std::numeric_limits<float>::infinity() };

    // With 2 channels and 512 samples: k=0 puts NaN at channel 0, sample 0; k=1 puts +inf at
    // channel 1, sample 511*1/2=255; k=2 puts -inf at channel 0, sample 511. With one sample and
    // one channel, all three land on the same spot and -inf remains.
    for (int k = 0; k < 3 && numSamples > 0 && numChannels > 0; ++k)
        block.setSample (k % numChannels, (numSamples - 1) * k / 2, planted[k]);

    return block;
}

testing::AssertionResult passedThrough (const juce::AudioBuffer<float>& input, const juce::AudioBuffer<float>& output)
{
    if (output.getNumChannels() < input.getNumChannels() || output.getNumSamples() != input.getNumSamples())
        return testing::AssertionFailure() << "the output has another shape than the input";

    for (int channel = 0; channel < input.getNumChannels(); ++channel)
    {
        for (int i = 0; i < input.getNumSamples(); ++i)
        {
            const auto in = input.getSample (channel, i);
            // A non-finite input sample must come out as 0; every other sample must match exactly,
            // with no tolerance.
            const auto expected = std::isfinite (in) ? in : 0.0f;
            const auto out = output.getSample (channel, i);

            if (! juce::exactlyEqual (out, expected))
                return testing::AssertionFailure() << "channel " << channel << ", sample " << i << ": " << out
                                                   << " where " << expected << " was expected";
        }
    }

    return testing::AssertionSuccess();
}
} // namespace brindlewave::host
