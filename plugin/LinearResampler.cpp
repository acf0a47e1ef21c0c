/*
 * Resamples one channel by linear interpolation: resampledLength sizes the output, and
 * resampleLinear is resampleLinearPart over the whole range, with each output computed from its
 * own index alone.
 */
#include "plugin/LinearResampler.h"

#include <cmath>

namespace vorn::audio
{
int resampledLength (int sourceLength, double ratio, int maxSamples)
{
    const auto exact = std::floor ((double) sourceLength * ratio);

    if (! (exact < (double) maxSamples)) // also catches an infinite or undefined product
        return maxSamples;

    return exact > 0.0 ? (int) exact : 0;
}

void resampleLinear (const float* source, int sourceLength, float* dest, int destLength, double ratio)
{
    resampleLinearPart (source, sourceLength, dest, 0, destLength, ratio);
}

void resampleLinearPart (const float* source, int sourceLength, float* dest, int first, int count, double ratio)
{
    // An empty source leaves dest untouched.
    if (sourceLength <= 0)
        return;

    const auto last = (juce::int64) sourceLength - 1;

    for (int i = first; i < first + count; ++i)
    {
        // Example: with ratio 2 and i = 3, position is 1.5, so i0 = 1, i1 = 2 and fraction is 0.5,
        // giving the mean of source[1] and source[2].
        const double position = (double) i / ratio;
        const auto whole = (juce::int64) position;
        const double fraction = position - (double) whole;
        const auto i0 = juce::jmin (whole, last);
        const auto i1 = juce::jmin (i0 + 1, last);

        dest[i] = (float) ((double) source[i0] * (1.0 - fraction) + (double) source[i1] * fraction);
    }
}
} // namespace vorn::audio
