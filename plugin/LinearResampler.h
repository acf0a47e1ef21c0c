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

/** Writes outputs `first` to `first + count - 1` of the same resampling into dest[first] onwards. Each
    output depends only on its own index, so a long result resampled piece by piece is the same as
    one resampled whole.
*/
void resampleLinearPart (const float* source, int sourceLength, float* dest, int first, int count, double ratio);
} // namespace vorn::audio
