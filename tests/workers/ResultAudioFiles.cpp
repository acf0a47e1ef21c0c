/*
 * Writes WAV, FLAC or MP3 test files holding a half-scale sine tone that differs per channel,
 * named from rate, channels, length and format. WAV and FLAC go through JUCE writers, block by
 * block. MP3 comes from the external lame encoder: it encodes a piece of at most 10 seconds, then
 * writes that piece's frames back to back until the length is covered. A failure is reported as a
 * test failure and the file is deleted, but the path is still returned.
 */
#include "tests/workers/ResultAudioFiles.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <gtest/gtest.h>

#include <cmath>

namespace result_files
{
namespace
{
    struct FormatNames
    {
        const char* extension;
        const char* contentType;
    };

    FormatNames namesOf (Format format)
    {
        // The enum value is used as the index, so this array must keep Format's order.
        constexpr FormatNames names[] { { ".wav", "audio/wav" }, { ".flac", "audio/flac" }, { ".mp3", "audio/mpeg" } }; // in the order of Format
        return names[(size_t) format];
    }

    // Half of full scale, and different in every channel, so that a channel mixed up shows.
    float toneAt (int channel, juce::int64 index)
    {
        // The channel number shifts the phase by that many radians, and the 0.5 factor keeps
        // samples between -0.5 and 0.5.
        return (float) (0.5 * std::sin (0.01 * (double) index + channel));
    }

    bool writeTone (juce::AudioFormat& format, const juce::File& file, double sampleRate, int channels, juce::int64 length)
    {
        // JUCE's file output stream appends to an existing file, so any old file is removed first.
        file.deleteFile();
        auto out = file.createOutputStream();

        if (out == nullptr)
            return false;

        // 16-bit samples, no metadata and quality option 0.
        std::unique_ptr<juce::AudioFormatWriter> writer (format.createWriterFor (out.get(), sampleRate, (unsigned int) channels, 16, {}, 0));

        if (writer == nullptr)
            return false;

        out.release(); // the writer owns it now

        // Long files are written in pieces: 2 s at 44100 Hz is 88200 frames, written as blocks of
        // 65536 and then 22664.
        constexpr int blockLength = 65536;
        juce::AudioBuffer<float> block (channels, blockLength);

        for (juce::int64 start = 0; start < length; start += blockLength)
        {
            const auto count = (int) std::min<juce::int64> (blockLength, length - start);

            for (int ch = 0; ch < channels; ++ch)
            {
                auto* samples = block.getWritePointer (ch);

                for (int i = 0; i < count; ++i)
                    samples[i] = toneAt (ch, start + i);
            }

            if (! writer->writeFromAudioSampleBuffer (block, 0, count))
                return false;
        }

        return true; // the writer completes the header when it goes
    }

    juce::String encodeMp3 (const juce::File& wav, const juce::File& mp3)
    {
        juce::ChildProcess lame;

        // -t: no tag frame in front, whose frame count would give the repeated stream the length of
        // one piece.
        if (! lame.start (juce::StringArray { "lame", "--quiet", "-t", "-b", "128", wav.getFullPathName(), mp3.getFullPathName() }))
            return "the lame encoder cannot be started (Debian package lame)";

        // The encoder gets at most 120 s, and a zero exit code is not enough unless the output
        // file exists too.
        if (! lame.waitForProcessToFinish (120000) || lame.getExitCode() != 0 || ! mp3.existsAsFile())
            return "lame failed: " + lame.readAllProcessOutput();

        return {};
    }

    bool writeMp3 (const juce::File& folder, const juce::File& file, double sampleRate, int channels, double seconds)
    {
        constexpr double pieceSeconds = 10.0;
        // Only one piece, of at most 10 s, is encoded, so long files do not take long to encode.
        const auto piece = std::min (seconds, pieceSeconds);
        const auto pieceWav = folder.getChildFile ("mp3-piece.wav");
        const auto pieceMp3 = folder.getChildFile ("mp3-piece.mp3");
        juce::WavAudioFormat wav;

        if (! writeTone (wav, pieceWav, sampleRate, channels, (juce::int64) std::llround (piece * sampleRate)))
            return false;

        if (const auto problem = encodeMp3 (pieceWav, pieceMp3); problem.isNotEmpty())
        {
            ADD_FAILURE() << problem;
            return false;
        }

        juce::MemoryBlock frames;
        pieceMp3.loadFileAsData (frames);
        pieceWav.deleteFile();
        pieceMp3.deleteFile();

        file.deleteFile();
        juce::FileOutputStream out (file);

        // The piece repeats ceil(seconds / piece) times: 25 s gives 3 pieces, or 30 s of audio.
        // The 1.0e-9 keeps 20 s at exactly 2 pieces even when the division rounds slightly above
        // 2.
        for (auto repeats = (int) std::ceil (seconds / piece - 1.0e-9); --repeats >= 0;)
            out.write (frames.getData(), frames.getSize());

        out.flush();
        return out.getStatus().wasOk();
    }
} // namespace

juce::String extensionOf (Format format)
{
    return namesOf (format).extension;
}

// Used by gtest to print a Format in test names and messages: the extension without its dot, for
// example "wav".
void PrintTo (Format format, std::ostream* out)
{
    *out << extensionOf (format).substring (1);
}

std::string contentTypeOf (Format format)
{
    return namesOf (format).contentType;
}

juce::File makeToneFile (const juce::File& folder, Format format, double sampleRate, int channels, double seconds)
{
    folder.createDirectory();
    // For example, 44100 Hz, 2 channels, 1.5 s and WAV give "tone-44100Hz-2ch-1.5s.wav".
    const auto file = folder.getChildFile ("tone-" + juce::String ((int) sampleRate) + "Hz-" + juce::String (channels) + "ch-"
                                           + juce::String (seconds) + "s" + extensionOf (format));
    // 1.5 s at 44100 Hz is rounded to 66150 frames.
    const auto length = (juce::int64) std::llround (seconds * sampleRate);
    bool made = false;

    if (format == Format::wav)
    {
        juce::WavAudioFormat wav;
        made = writeTone (wav, file, sampleRate, channels, length);
    }
    else if (format == Format::flac)
    {
        juce::FlacAudioFormat flac;
        made = writeTone (flac, file, sampleRate, channels, length);
    }
    else
    {
        made = writeMp3 (folder, file, sampleRate, channels, seconds);
    }

    // The path is returned even after a failure, so the caller gets a file that does not exist.
    if (! made)
    {
        ADD_FAILURE() << "could not make " << file.getFullPathName();
        file.deleteFile();
    }

    return file;
}
} // namespace result_files
