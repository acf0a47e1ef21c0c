#include "editor/CaptureWavFile.h"

#include "editor/AudioCacheFolder.h"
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

    /** True when `file` is the whole WAV: as long as what was written into it, and with a header
        that counts every sample. The stream drops a failure of its last buffered write unseen (a
        full disk, a size limit), and the header is written again over the start as the writer goes,
        so both are read back from the file itself.
    */
    bool isCompleteWav (const juce::File& file, juce::int64 bytesWritten, int sampleCount)
    {
        if (file.getSize() < bytesWritten)
            return false;

        auto input = file.createInputStream();

        if (input == nullptr)
            return false;

        const std::unique_ptr<juce::AudioFormatReader> reader (juce::WavAudioFormat().createReaderFor (input.release(), true));
        return reader != nullptr && reader->lengthInSamples == sampleCount;
    }

    /** Writes the WAV into `partFile`, which nobody else reads; true only when it is complete. */
    bool writeWav (const juce::File& partFile, const CaptureCopy& copy)
    {
        auto stream = std::make_unique<juce::FileOutputStream> (partFile, kWriteBufferBytes);

        if (! stream->openedOk())
            return false;

        auto& output = *stream;
        std::unique_ptr<juce::AudioFormatWriter> writer (juce::WavAudioFormat().createWriterFor (stream.get(), copy.sampleRate, juce::AudioChannelSet::stereo(), kBitsPerSample, {}, 0));

        if (writer == nullptr)
            return false;

        stream.release(); // the writer owns it now

        const auto written = writer->writeFromAudioSampleBuffer (copy.samples, 0, copy.count);
        const auto bytesWritten = output.getPosition();

        // Deleting the writer completes the header and closes the file.
        writer.reset();

        return written && isCompleteWav (partFile, bytesWritten, copy.count);
    }

    /** Writes the WAV beside the cache, then moves it onto `file` in one step, so that the name only
        ever holds a complete file: the one before or the new one. A reader that opened the file
        before keeps reading it whole, and a page asking for the name meanwhile never sees a file
        whose samples or header are still to come. Nothing of a failed write stays behind.
    */
    bool replaceWithWav (const juce::File& file, const CaptureCopy& copy)
    {
        const auto partFile = vorn::cache::uniquePartFileFor (file);
        partFile.getParentDirectory().createDirectory();

        const auto written = writeWav (partFile, copy) && vorn::cache::movePartFileOnto (partFile, file);

        if (! written)
            partFile.deleteFile();

        return written;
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

    return replaceWithWav (file, *copy);
}
} // namespace vorn::capture
