#pragma once

#include <juce_core/juce_core.h>

/** Linear-interpolation resampling of one channel, by the ratio target rate ÷ source rate. */
namespace vorn::audio
{
/** The number of output samples for `sourceLength` input samples: sourceLength × ratio, truncated,
    and at most `maxSamples`.
*/
int resampledLength (int sourceLength, double ratio, int maxSamples);

/** Writes `destLength` samples: output i is taken at source position i ÷ ratio, between the two
    neighbouring source samples (computed in double precision). Positions past the last source sample
    take the last sample's value.
*/
void resampleLinear (const float* source, int sourceLength, float* dest, int destLength, double ratio);
} // namespace vorn::audio
