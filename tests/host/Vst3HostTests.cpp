/*
 * Checks, through JUCE's own VST3 hosting, what a host sees of the built plug-in: its name and
 * instrument flag, its buses and the layouts it accepts, its tail once prepared, blocks processed
 * at many rates and lengths, and state calls given arbitrary bytes. Each test gets a fresh
 * instance that the fixture loads in SetUp and releases in TearDown.
 */
#include "tests/host/support/PluginHost.h"
#include "tests/host/support/TestSignals.h"

#include <gtest/gtest.h>

// What a host sees of the built VST3 plug-in, through JUCE's own VST3 hosting.

namespace
{
using namespace brindlewave::host;
using Set = juce::AudioChannelSet;

class Vst3HostTest : public testing::Test
{
protected:
    void SetUp() override
    {
        auto loaded = loadBuiltVst3();
        // A fatal failure in SetUp makes gtest skip the test body, so no test runs on a null
        // plugin.
        ASSERT_NE (loaded.instance, nullptr) << loaded.error;
        plugin = std::move (loaded.instance);
    }

    void TearDown() override
    {
        // Null when loading failed, since SetUp returned before the move.
        if (plugin != nullptr)
            plugin->releaseResources();
    }

    std::unique_ptr<juce::AudioPluginInstance> plugin;
};

TEST_F (Vst3HostTest, IsAnInstrumentNamedBrindlewaveBetaWithoutMidi)
{
    EXPECT_EQ (plugin->getName(), "Brindlewave Beta");
    EXPECT_TRUE (plugin->getPluginDescription().isInstrument);
    EXPECT_FALSE (plugin->acceptsMidi());
    EXPECT_FALSE (plugin->producesMidi());
}

TEST_F (Vst3HostTest, HasOneStereoInputAndOneStereoOutputBus)
{
    ASSERT_EQ (plugin->getBusCount (true), 1);
    ASSERT_EQ (plugin->getBusCount (false), 1);
    EXPECT_EQ (plugin->getBus (true, 0)->getName(), "Input");
    EXPECT_EQ (plugin->getBus (false, 0)->getName(), "Output");
    EXPECT_EQ (plugin->getChannelLayoutOfBus (true, 0), Set::stereo());
    EXPECT_EQ (plugin->getChannelLayoutOfBus (false, 0), Set::stereo());
}

TEST_F (Vst3HostTest, AcceptsMonoAndStereoLayoutsButNotStereoIntoMono)
{
    struct Case
    {
        Set input, output;
        bool supported;
    };

    // Among mono and stereo pairs, only stereo into mono is refused; layouts with more than two
    // channels are refused on either side.
    const Case cases[] = { { Set::mono(), Set::mono(), true },
                           { Set::mono(), Set::stereo(), true },
                           { Set::stereo(), Set::stereo(), true },
                           { Set::stereo(), Set::mono(), false },
                           { Set::quadraphonic(), Set::quadraphonic(), false },
                           { Set::stereo(), Set::create5point1(), false } };

    for (const auto& c : cases)
    {
        juce::AudioProcessor::BusesLayout layout;
        layout.inputBuses.add (c.input);
        layout.outputBuses.add (c.output);

        // checkBusesLayoutSupported only answers, so the buses keep the stereo layouts the last
        // two checks expect.
        EXPECT_EQ (plugin->checkBusesLayoutSupported (layout), c.supported)
            << c.input.getDescription() << " into " << c.output.getDescription();
    }

    // Asking changed nothing.
    EXPECT_EQ (plugin->getChannelLayoutOfBus (true, 0), Set::stereo());
    EXPECT_EQ (plugin->getChannelLayoutOfBus (false, 0), Set::stereo());
}

TEST_F (Vst3HostTest, ReportsATwoSecondTailOncePrepared)
{
    plugin->prepareToPlay (48000.0, 512);
    EXPECT_DOUBLE_EQ (plugin->getTailLengthSeconds(), 2.0);
}

TEST_F (Vst3HostTest, PassesNoiseThroughWithNonFiniteSamplesZeroedAtEveryRateAndBlockSize)
{
    constexpr int maxBlock = 4096;
    // The seed advances once per block, so each of the 81 blocks (9 rates by 9 lengths) gets
    // different noise that can still be reproduced.
    juce::int64 seed = 1;

    for (const double rate : { 8000.0, 22050.0, 44100.0, 48000.0, 88200.0, 96000.0, 176400.0, 192000.0, 384000.0 })
    {
        // maxBlock is 4096, the largest length below, so every block fits the prepared size.
        plugin->setRateAndBufferSizeDetails (rate, maxBlock);
        plugin->prepareToPlay (rate, maxBlock);

        for (const int length : { 1, 2, 3, 64, 127, 512, 1000, 2048, 4096 })
        {
            const auto input = noiseWithNonFiniteSamples (2, length, seed++);
            auto buffer = input;
            juce::MidiBuffer midi;
            processBlock (*plugin, buffer, midi);

            EXPECT_TRUE (passedThrough (input, buffer)) << rate << " Hz, " << length << " samples";
            EXPECT_TRUE (midi.isEmpty());
        }

        // Pairs each prepareToPlay with a release before the next rate is prepared.
        plugin->releaseResources();
    }
}

TEST_F (Vst3HostTest, SurvivesStateCallsWithAnyBytes)
{
    plugin->prepareToPlay (44100.0, 256);

    juce::MemoryBlock saved;
    plugin->getStateInformation (saved);
    // The plug-in's own saved bytes are restored first, as a host would do.
    plugin->setStateInformation (saved.getData(), (int) saved.getSize());

    juce::Random random (99);
    juce::MemoryBlock junk (4096);
    random.fillBitsRandomly (junk.getData(), junk.getSize());

    plugin->setStateInformation (junk.getData(), (int) junk.getSize());
    // Sizes of 1 and 0 bytes cover truncated and empty state.
    plugin->setStateInformation (junk.getData(), 1);
    plugin->setStateInformation (junk.getData(), 0);

    juce::MemoryBlock again;
    plugin->getStateInformation (again);

    // Still working afterwards.
    const auto input = noiseWithNonFiniteSamples (2, 256, 5);
    auto buffer = input;
    processBlock (*plugin, buffer);
    EXPECT_TRUE (passedThrough (input, buffer));
}
} // namespace
