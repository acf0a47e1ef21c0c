#include "plugin/PluginProcessor.h"

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>

#if defined(__SSE2__)
    #include <emmintrin.h>
#endif

// Everything here that runs on the audio thread stays real-time safe: no allocation, no blocking
// lock, no exception. The capture buffer is only touched inside a successful try-lock of audioLock.

namespace
{
// Number of capture samples per channel at this sample rate; 0 for a rate no host can mean.
int captureLengthFor (double sampleRate)
{
    const auto samples = sampleRate * VornGeneratorProcessor::kCaptureSeconds;

    if (! (samples > 0.0) || samples > (double) std::numeric_limits<int>::max())
        return 0;

    return (int) samples;
}

float largerMagnitude (float peak, float sample) noexcept
{
    const auto magnitude = std::abs (sample);
    return magnitude > peak ? magnitude : peak; // a NaN sample leaves the peak as it was
}

// The test looks at the exponent bits, so it holds even where the compiler is allowed to assume
// finite arithmetic, and the unconditional use of its answer lets the loops below vectorise.
float finiteOrZero (float sample) noexcept
{
    constexpr std::uint32_t exponentMask = 0x7f800000u;
    std::uint32_t bits;
    std::memcpy (&bits, &sample, sizeof (bits));
    return (bits & exponentMask) == exponentMask ? 0.0f : sample;
}

#if defined(__SSE2__)
// Four independent running maxima of the magnitude, so that the comparisons of a block do not wait
// on each other. _mm_max_ps answers its second operand when either is NaN: a NaN sample leaves its
// lane as it was.
struct PeakLanes
{
    void add (int lane, __m128 samples) noexcept
    {
        lanes[lane] = _mm_max_ps (_mm_and_ps (samples, absMask), lanes[lane]);
    }

    float largest() const noexcept
    {
        alignas (16) float folded[4];
        _mm_store_ps (folded, _mm_max_ps (_mm_max_ps (lanes[0], lanes[1]), _mm_max_ps (lanes[2], lanes[3])));

        auto peak = 0.0f;

        for (const auto lane : folded)
            peak = lane > peak ? lane : peak;

        return peak;
    }

    const __m128 absMask = _mm_castsi128_ps (_mm_set1_epi32 (0x7fffffff));
    __m128 lanes[4] = { _mm_setzero_ps(), _mm_setzero_ps(), _mm_setzero_ps(), _mm_setzero_ps() };
};

// finiteOrZero for four samples at once.
__m128 finiteOrZero (__m128 samples) noexcept
{
    const auto exponentMask = _mm_set1_epi32 (0x7f800000);
    const auto exponent = _mm_and_si128 (_mm_castps_si128 (samples), exponentMask);
    return _mm_andnot_ps (_mm_castsi128_ps (_mm_cmpeq_epi32 (exponent, exponentMask)), samples);
}
#endif

// The largest absolute sample value; NaN samples are passed over. It does the job of
// AudioBuffer::getMagnitude, which finds minimum and maximum in one dependent chain and would take
// about as long as the whole rest of a recorded block.
float peakMagnitude (const float* samples, int numSamples) noexcept
{
    int i = 0;
    float peak = 0.0f;

#if defined(__SSE2__)
    PeakLanes peaks;

    for (; i + 16 <= numSamples; i += 16)
        for (int k = 0; k < 4; ++k)
            peaks.add (k, _mm_loadu_ps (samples + i + 4 * k));

    peak = peaks.largest();
#endif

    for (; i < numSamples; ++i)
        peak = largerMagnitude (peak, samples[i]);

    return peak;
}

void zeroNonFiniteSamples (float* samples, int numSamples) noexcept
{
    for (int i = 0; i < numSamples; ++i)
        samples[i] = finiteOrZero (samples[i]);
}

// The largest magnitude over the first channels of the block, NaN passed over.
float inputLevel (const juce::AudioBuffer<float>& buffer, int numChannels) noexcept
{
    float level = 0.0f;

    for (int channel = 0; channel < numChannels; ++channel)
        level = juce::jmax (level, peakMagnitude (buffer.getReadPointer (channel), buffer.getNumSamples()));

    return level;
}

// One pass over an input channel of a block being recorded: copies its first `numToCapture` samples,
// as they came, into `capture` (and into `captureTwin` unless it is null), replaces the channel's
// non-finite samples by 0 in place, and answers the channel's peak. Separate passes for the level,
// the copy and the cleaning would walk the block three times.
float captureAndClean (float* samples, int numSamples, float* capture, float* captureTwin, int numToCapture) noexcept
{
    int i = 0;
    float peak = 0.0f;

#if defined(__SSE2__)
    PeakLanes peaks;

    for (; i + 16 <= numToCapture; i += 16)
    {
        for (int k = 0; k < 4; ++k)
        {
            const int at = i + 4 * k;
            const auto input = _mm_loadu_ps (samples + at);
            _mm_storeu_ps (capture + at, input);

            if (captureTwin != nullptr)
                _mm_storeu_ps (captureTwin + at, input);

            peaks.add (k, input);
            _mm_storeu_ps (samples + at, finiteOrZero (input));
        }
    }

    peak = peaks.largest();
#endif

    for (; i < numToCapture; ++i)
    {
        capture[i] = samples[i];

        if (captureTwin != nullptr)
            captureTwin[i] = samples[i];

        peak = largerMagnitude (peak, samples[i]);
        samples[i] = finiteOrZero (samples[i]);
    }

    // Samples beyond the end of the capture buffer are measured and cleaned all the same.
    peak = juce::jmax (peak, peakMagnitude (samples + i, numSamples - i));
    zeroNonFiniteSamples (samples + i, numSamples - i);
    return peak;
}
} // namespace

//==============================================================================
void VornGeneratorProcessor::prepareToPlay (double sampleRate, int)
{
    const juce::ScopedLock lock (audioLock);

    hostSampleRate = sampleRate;

    // Allocated here, off the audio thread, for the longest capture; the storage is only replaced
    // when the length changes. An armed or running capture goes on from the start.
    recordBuffer.setSize (2, captureLengthFor (sampleRate));
    recordBuffer.clear();
    recordWritePos = 0;
    recordedSamples = 0;
}

void VornGeneratorProcessor::releaseResources()
{
    const juce::ScopedLock lock (audioLock);
    recordBuffer.setSize (0, 0);
}

//==============================================================================
void VornGeneratorProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
{
    const juce::ScopedNoDenormals noDenormals;

    const int numChannels = buffer.getNumChannels();
    const int ins = juce::jmin (getTotalNumInputChannels(), numChannels);
    const int outs = juce::jmin (getTotalNumOutputChannels(), numChannels);
    const int n = buffer.getNumSamples();

    if (n > 0)
    {
        updateHostTempo();

        // A recorded block has its captured channels cleaned while they are copied; the capture
        // takes the input as it came, and nothing non-finite leaves the plug-in. Outputs beyond the
        // inputs are silenced.
        const int cleanedChannels = isListening && ins > 0 ? captureInput (buffer, ins) : 0;

        for (int channel = cleanedChannels; channel < numChannels; ++channel)
        {
            if (channel >= ins && channel < outs)
                buffer.clear (channel, 0, n);
            else
                zeroNonFiniteSamples (buffer.getWritePointer (channel), n);
        }
    }

    midi.clear();
}

void VornGeneratorProcessor::updateHostTempo()
{
    auto* hostPlayHead = getPlayHead();

    if (hostPlayHead == nullptr)
        return;

    const auto position = hostPlayHead->getPosition();

    if (! position.hasValue())
        return;

    if (const auto bpm = position->getBpm())
    {
        const auto tempo = (float) *bpm;

        // A host without a running tempo reports 0; keep the last real one.
        if (tempo > 0.0f)
            dawBpm = tempo;
    }
}

int VornGeneratorProcessor::captureInput (juce::AudioBuffer<float>& buffer, int numInputChannels)
{
    const int capturedChannels = juce::jmin (numInputChannels, 2);
    const int n = buffer.getNumSamples();

    // A buffer the host flagged as clear holds silence, whatever its memory says: make it say so.
    if (buffer.hasBeenCleared())
        for (int channel = 0; channel < capturedChannels; ++channel)
            juce::FloatVectorOperations::clear (buffer.getWritePointer (channel), n);

    if (waitingForSound)
    {
        const auto level = inputLevel (buffer, capturedChannels);
        recordingLevel = level;

        if (level < kSoundDetectThreshold)
            return 0;

        // This block starts the capture and is recorded itself, from its first sample.
        waitingForSound = false;
    }

    // The message thread holds the lock only briefly to resize, reset or copy the buffer; when it
    // does, this block is left out of the capture rather than waited for.
    const juce::ScopedTryLock lock (audioLock);

    if (! lock.isLocked())
    {
        recordingLevel = inputLevel (buffer, capturedChannels);
        return 0;
    }

    const int capacity = recordBuffer.getNumSamples();
    const int pos = recordWritePos;
    const int count = juce::jlimit (0, n, capacity - pos);

    float level = 0.0f;

    for (int channel = 0; channel < capturedChannels; ++channel)
    {
        auto* capture = count > 0 ? recordBuffer.getWritePointer (channel, pos) : nullptr;

        // Mono input goes into both capture channels.
        auto* captureTwin = count > 0 && numInputChannels == 1 ? recordBuffer.getWritePointer (1, pos) : nullptr;

        level = juce::jmax (level, captureAndClean (buffer.getWritePointer (channel), n, capture, captureTwin, count));
    }

    recordingLevel = level;

    if (count > 0)
    {
        recordWritePos = pos + count;
        recordedSamples = pos + count;

        // Samples of this block beyond the end are dropped; the capture is complete.
        if (pos + count >= capacity)
            isListening = false;
    }

    return capturedChannels;
}
