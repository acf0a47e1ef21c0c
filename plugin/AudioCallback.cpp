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

// The largest absolute sample value; NaN samples are passed over. It does the job of
// AudioBuffer::getMagnitude, which finds minimum and maximum in one dependent chain and would take
// about as long as the whole rest of a recorded block; independent maxima per lane keep this short.
float peakMagnitude (const float* samples, int numSamples) noexcept
{
    int i = 0;
    float peak = 0.0f;

#if defined(__SSE2__)
    const auto absMask = _mm_castsi128_ps (_mm_set1_epi32 (0x7fffffff));
    __m128 lanes[4] = { _mm_setzero_ps(), _mm_setzero_ps(), _mm_setzero_ps(), _mm_setzero_ps() };

    // _mm_max_ps answers its second operand when either is NaN: a NaN sample leaves the lane as it was.
    for (; i + 16 <= numSamples; i += 16)
        for (int k = 0; k < 4; ++k)
            lanes[k] = _mm_max_ps (_mm_and_ps (_mm_loadu_ps (samples + i + 4 * k), absMask), lanes[k]);

    alignas (16) float folded[4];
    _mm_store_ps (folded, _mm_max_ps (_mm_max_ps (lanes[0], lanes[1]), _mm_max_ps (lanes[2], lanes[3])));

    for (const auto lane : folded)
        peak = lane > peak ? lane : peak;
#endif

    for (; i < numSamples; ++i)
    {
        const auto magnitude = std::abs (samples[i]);
        peak = magnitude > peak ? magnitude : peak;
    }

    return peak;
}

// Replaces NaN and infinities by 0. The test looks at the exponent bits, so it holds even where the
// compiler is allowed to assume finite arithmetic, and the unconditional store lets it vectorise.
void zeroNonFiniteSamples (float* samples, int numSamples) noexcept
{
    constexpr std::uint32_t exponentMask = 0x7f800000u;

    for (int i = 0; i < numSamples; ++i)
    {
        std::uint32_t bits;
        std::memcpy (&bits, samples + i, sizeof (bits));
        samples[i] = (bits & exponentMask) == exponentMask ? 0.0f : samples[i];
    }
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

    for (int channel = ins; channel < outs; ++channel)
        buffer.clear (channel, 0, n);

    if (n > 0)
    {
        updateHostTempo();

        if (isListening && ins > 0)
            captureInput (buffer, ins);

        // The capture above has taken the input as it came; nothing non-finite leaves the plug-in.
        for (int channel = 0; channel < numChannels; ++channel)
            zeroNonFiniteSamples (buffer.getWritePointer (channel), n);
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

void VornGeneratorProcessor::captureInput (const juce::AudioBuffer<float>& buffer, int numInputChannels)
{
    const int capturedChannels = juce::jmin (numInputChannels, 2);
    const int n = buffer.getNumSamples();

    float level = 0.0f;

    // A buffer the host flagged as clear holds silence, whatever its memory says.
    if (! buffer.hasBeenCleared())
        for (int channel = 0; channel < capturedChannels; ++channel)
            level = juce::jmax (level, peakMagnitude (buffer.getReadPointer (channel), n));

    recordingLevel = level;

    // The block that reaches the threshold is recorded itself, from its first sample.
    if (waitingForSound && level >= kSoundDetectThreshold)
        waitingForSound = false;

    if (waitingForSound)
        return;

    // The message thread holds the lock only briefly to resize, reset or copy the buffer; when it
    // does, this block is left out of the capture rather than waited for.
    const juce::ScopedTryLock lock (audioLock);

    if (! lock.isLocked())
        return;

    const int capacity = recordBuffer.getNumSamples();
    const int pos = recordWritePos;
    const int count = juce::jmin (capacity - pos, n);

    if (count <= 0)
        return;

    for (int channel = 0; channel < capturedChannels; ++channel)
        recordBuffer.copyFrom (channel, pos, buffer, channel, 0, count);

    if (numInputChannels == 1)
        recordBuffer.copyFrom (1, pos, buffer, 0, 0, count);

    recordWritePos = pos + count;
    recordedSamples = pos + count;

    // Samples of this block beyond the end are dropped; the capture is complete.
    if (pos + count >= capacity)
        isListening = false;
}
