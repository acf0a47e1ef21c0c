#include "editor/CaptureWavFile.h"

#include "plugin/PluginProcessor.h"

#include <optional>

namespace vorn::capture
{
namespace
{
    constexpr int kWriteBufferBytes = 32768;
    constexpr int kBitsPerSample = 16;

    struct CaptureCopy
    {
        juce::AudioBuffer<float> samples;
        int count = 0;
        double sampleRate = 0.0;
    };

    std::optional<CaptureCopy> copyRecordedSamples (VornGeneratorProcessor& processor)
    {
        CaptureCopy copy;

        // Room for the copy is made before the lock is taken: while it is held, the audio thread
        // records nothing. Only a capture that grew meanwhile needs more room under the lock.
        copy.samples.setSize (2, juce::jmax (0, processor.recordedSamples.load()));

        const juce::ScopedLock lock (processor.audioLock);
        const auto& recorded = processor.recordBuffer;

        // After the host released its resources the buffer is empty, whatever the count says.
        copy.count = juce::jmin (processor.recordedSamples.load(), recorded.getNumSamples());

        if (copy.count <= 0)
            return std::nullopt;

        copy.samples.setSize (recorded.getNumChannels(), copy.count, false, false, true);

        // A channel flagged as clear gives a cleared copy.
        for (int channel = 0; channel < recorded.getNumChannels(); ++channel)
            copy.samples.copyFrom (channel, 0, recorded, channel, 0, copy.count);

        copy.sampleRate = processor.hostSampleRate.load();
        return copy;
    }

    bool writeWav (const juce::File& file, const CaptureCopy& copy)
    {
        file.deleteFile();

        auto stream = std::make_unique<juce::FileOutputStream> (file, kWriteBufferBytes);

        if (! stream->openedOk())
            return false;

        std::unique_ptr<juce::AudioFormatWriter> writer (juce::WavAudioFormat().createWriterFor (stream.get(), copy.sampleRate, juce::AudioChannelSet::stereo(), kBitsPerSample, {}, 0));

        if (writer == nullptr)
            return false;

        stream.release(); // the writer owns it now

        const auto written = writer->writeFromAudioSampleBuffer (copy.samples, 0, copy.count);

        // Deleting the writer completes the header and closes the file.
        writer.reset();

        return written && file.existsAsFile() && file.getSize() > 0;
    }
} // namespace

juce::String captureFileName (juce::Time time)
{
    return "Capture-" + time.formatted ("%Y%m%d-%H%M%S") + ".wav";
}

bool writeRecordedCapture (VornGeneratorProcessor& processor, const juce::File& file)
{
    if (processor.recordedSamples.load() <= 0)
        return false;

    const auto copy = copyRecordedSamples (processor);

    if (! copy.has_value() || copy->sampleRate <= 0.0)
        return false;

    return writeWav (file, *copy);
}
} // namespace vorn::capture
