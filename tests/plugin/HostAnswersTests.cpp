/*
 * Tests of what the processor reports to a host: name, MIDI flags, tail length, no parameters,
 * default buses, a single inert program, the sign-in status and instance id at start, which input
 * and output layouts it accepts, and the audio formats its format manager knows. The fixture's
 * processor is built when the fixture is made, before SetUp clears the app data folder; the layout
 * cases build their own processor. The format cases write a short stereo tone with each writable
 * format and read it back through the processor's manager.
 */
#include "plugin/PluginProcessor.h"
#include "tests/plugin/ScratchHome.h"
#include "tests/support/CaseName.h"

#include <gtest/gtest.h>

// What the processor answers a host, checked on the processor itself.

namespace
{
using Set = juce::AudioChannelSet;

class HostAnswersTest : public testing::Test
{
protected:
    void SetUp() override { brindlewave::test::freshAppDataFolder(); }

    // Constructed with the fixture, so every TEST_F here works on a processor built before its
    // body runs.
    VornGeneratorProcessor processor;
};

TEST_F (HostAnswersTest, IdentifiesAsAnInstrumentWithoutMidiAndWithATwoSecondTail)
{
    // The tail of 2.0 seconds is the time a host is told sound can go on after input stops.
    EXPECT_EQ (processor.getName(), "Brindlewave Beta");
    EXPECT_FALSE (processor.acceptsMidi());
    EXPECT_FALSE (processor.producesMidi());
    EXPECT_TRUE (processor.hasEditor());
    EXPECT_EQ (processor.getTailLengthSeconds(), 2.0);
    EXPECT_TRUE (processor.getParameters().isEmpty());
}

TEST_F (HostAnswersTest, StartsWithOneStereoInputAndOneStereoOutputBus)
{
    ASSERT_EQ (processor.getBusCount (true), 1);
    ASSERT_EQ (processor.getBusCount (false), 1);
    EXPECT_EQ (processor.getBus (true, 0)->getName(), "Input");
    EXPECT_EQ (processor.getBus (false, 0)->getName(), "Output");
    EXPECT_EQ (processor.getChannelLayoutOfBus (true, 0), Set::stereo());
    EXPECT_EQ (processor.getChannelLayoutOfBus (false, 0), Set::stereo());
    EXPECT_TRUE (processor.getBus (true, 0)->isEnabledByDefault());
    EXPECT_TRUE (processor.getBus (false, 0)->isEnabledByDefault());
}

TEST_F (HostAnswersTest, HasOneUnnamedProgramThatNothingChanges)
{
    // Asking for program 3 and renaming program 0 must both be ignored: the current program stays
    // 0.
    EXPECT_EQ (processor.getNumPrograms(), 1);

    processor.setCurrentProgram (3);
    processor.changeProgramName (0, "Renamed");

    EXPECT_EQ (processor.getCurrentProgram(), 0);

    // Out-of-range indexes such as -1 and 7 give the same empty name as 0, with no failure.
    for (const int index : { 0, 1, -1, 7 })
        EXPECT_EQ (processor.getProgramName (index), juce::String()) << "index " << index;
}

TEST_F (HostAnswersTest, StartsSignedOutWithALiveDashedInstanceId)
{
    const std::lock_guard<std::mutex> lock (processor.stateMutex);

    EXPECT_EQ (processor.statusText, "Start server, then login");
    EXPECT_TRUE (processor.signedInUsername.isEmpty());
    // 36 characters of lowercase hex and dashes in five dash-separated groups.
    EXPECT_EQ (processor.instanceId.length(), 36);
    EXPECT_TRUE (processor.instanceId.containsOnly ("0123456789abcdef-"));
    EXPECT_EQ (juce::StringArray::fromTokens (processor.instanceId, "-", {}).size(), 5);

    // Live: asking the registry for the same id gets another one.
    const auto other = vorn::instance_ids::registerLiveInstanceId (processor.instanceId);
    EXPECT_NE (other, processor.instanceId);
    vorn::instance_ids::unregisterLiveInstanceId (other);
}

//==============================================================================
// The sets are made when the case runs: channel sets kept in static test parameters would outlive
// JUCE's leak detector.
struct LayoutCase
{
    const char* name;
    // Called in the test body so each channel set is made and freed within the case.
    Set (*input)();
    Set (*output)();
    bool supported;
};

// Names the case in test listings.
void PrintTo (const LayoutCase& c, std::ostream* out) { *out << c.name; }

class LayoutTest : public testing::TestWithParam<LayoutCase>
{
};

// Accepted: mono or stereo in, with mono or stereo out, except stereo in to mono out. Rejected:
// disabled buses, quadraphonic, 5.1 output and two discrete channels, which are not the stereo set
// even with two channels.
TEST_P (LayoutTest, AcceptsMonoOrStereoUnlessStereoFoldsToMono)
{
    VornGeneratorProcessor processor;
    const auto& c = GetParam();

    juce::AudioProcessor::BusesLayout layout;
    layout.inputBuses.add (c.input());
    layout.outputBuses.add (c.output());

    // checkBusesLayoutSupported is the public check a host uses; it passes the layout to the
    // processor's own rule.
    EXPECT_EQ (processor.checkBusesLayoutSupported (layout), c.supported);
}

INSTANTIATE_TEST_SUITE_P (
    Layouts,
    LayoutTest,
    testing::Values (LayoutCase { "MonoToMono", &Set::mono, &Set::mono, true },
                     LayoutCase { "MonoToStereo", &Set::mono, &Set::stereo, true },
                     LayoutCase { "StereoToStereo", &Set::stereo, &Set::stereo, true },
                     LayoutCase { "StereoToMono", &Set::stereo, &Set::mono, false },
                     LayoutCase { "DisabledInput", &Set::disabled, &Set::stereo, false },
                     LayoutCase { "DisabledOutput", &Set::stereo, &Set::disabled, false },
                     LayoutCase { "Quadraphonic", &Set::quadraphonic, &Set::quadraphonic, false },
                     LayoutCase { "SurroundOutput", &Set::stereo, &Set::create5point1, false },
                     LayoutCase { "TwoDiscreteChannels", []
                                  { return Set::discreteChannels (2); },
                                  &Set::stereo,
                                  false }),
    vorn::test::caseName);

TEST (LayoutWithoutBusesTest, CountsAMissingInputBusAsDisabled)
{
    VornGeneratorProcessor processor;

    juce::AudioProcessor::BusesLayout layout;
    layout.outputBuses.add (Set::stereo());

    // The layout has an output bus but no input bus, and isBusesLayoutSupported is called directly
    // so the missing input reaches the processor's rule, which rejects it as it does a disabled
    // input.
    EXPECT_FALSE (processor.isBusesLayoutSupported (layout));
}

//==============================================================================
// Decoders are registered in a fixed order, WAV first and default; each one that can also write
// proves here that it reads through the manager (the FLAC and Ogg Vorbis ones link the system codecs).
TEST_F (HostAnswersTest, RegistersWavAiffFlacOggVorbisAndMp3InThatOrder)
{
    auto& manager = processor.formatManager;

    ASSERT_EQ (manager.getNumKnownFormats(), 5);
    // The default format is what the manager uses when a file's type gives no other choice; it
    // must be WAV.
    EXPECT_EQ (manager.getDefaultFormat()->getFormatName(), juce::WavAudioFormat().getFormatName());

    const juce::StringArray expected { juce::WavAudioFormat().getFormatName(), juce::AiffAudioFormat().getFormatName(), juce::FlacAudioFormat().getFormatName(), juce::OggVorbisAudioFormat().getFormatName(), juce::MP3AudioFormat().getFormatName() };

    for (int i = 0; i < expected.size(); ++i)
        EXPECT_EQ (manager.getKnownFormat (i)->getFormatName(), expected[i]) << "position " << i;

    // MP3 is found by extension even though it cannot be written, so the loop below does not cover
    // it.
    EXPECT_NE (manager.findFormatForFileExtension ("mp3"), nullptr);
}

TEST_F (HostAnswersTest, DecodesWhatEachWritableFormatWrote)
{
    const juce::TemporaryFile folder;
    ASSERT_TRUE (folder.getFile().createDirectory().wasOk());

    constexpr double rate = 44100.0;
    constexpr int length = 4410;

    // A 4410-sample stereo tone at 44.1 kHz, one tenth of a second, with the same sine of
    // amplitude 0.5 in both channels.
    juce::AudioBuffer<float> tone (2, length);

    for (int i = 0; i < length; ++i)
        for (int channel = 0; channel < 2; ++channel)
            tone.setSample (channel, i, 0.5f * std::sin ((float) i * 0.05f));

    // Only the first four formats are written, since the fifth, MP3, is read-only.
    for (int i = 0; i < 4; ++i)
    {
        auto* format = processor.formatManager.getKnownFormat (i);
        // File extensions carry their dot, so the WAV file is named tone.wav.
        const auto file = folder.getFile().getChildFile ("tone" + format->getFileExtensions()[0]);
        SCOPED_TRACE (format->getFormatName().toStdString());

        {
            std::unique_ptr<juce::AudioFormatWriter> writer (
                format->createWriterFor (new juce::FileOutputStream (file), rate, 2, 16, {}, 0));
            ASSERT_NE (writer, nullptr);
            ASSERT_TRUE (writer->writeFromAudioSampleBuffer (tone, 0, length));
        }

        std::unique_ptr<juce::AudioFormatReader> reader (processor.formatManager.createReaderFor (file));
        ASSERT_NE (reader, nullptr);
        // The reader's format name shows the manager chose the matching decoder and not the WAV
        // default.
        EXPECT_EQ (reader->getFormatName(), format->getFormatName());
        EXPECT_EQ (reader->numChannels, 2u);
        EXPECT_EQ (reader->sampleRate, rate);
        EXPECT_GT (reader->lengthInSamples, 0);
    }
}
} // namespace
