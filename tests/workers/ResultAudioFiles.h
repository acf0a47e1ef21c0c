#pragma once

#include <juce_core/juce_core.h>

#include <ostream>
#include <string>

/** Result files in the formats a service sends, made when the test runs: WAV and FLAC with JUCE's
    writers, MP3 with the lame encoder (Debian package lame). Every file holds the same 16-bit tone,
    so that two decodes of it can be compared sample by sample.
*/
namespace result_files
{
enum class Format
{
    wav,
    flac,
    mp3
};

/** ".wav", ".flac" or ".mp3". */
juce::String extensionOf (Format format);

/** Names the format in test listings. */
void PrintTo (Format format, std::ostream* out);

/** The content type a server gives such a file. */
std::string contentTypeOf (Format format);

/** Writes `seconds` of the tone at `sampleRate` into `folder` (created when missing) and answers the
    file. An MP3 is encoded once for at most ten seconds and its frame stream repeated, which makes a
    long file in a fraction of the encoding time; its length is then that of whole repeats.
    Fails the current test (and answers a file that does not exist) when the file cannot be made.
*/
juce::File makeToneFile (const juce::File& folder, Format format, double sampleRate, int channels, double seconds);
} // namespace result_files
