/*
 * Gives the capture tests their tone signal and the fixture's steps: SetUp keeps each status text
 * in statusTexts, prepare sets the buses before prepareToPlay, and TearDown fails the test while
 * any call still waits.
 */
#include "tests/capture/CaptureFixture.h"

#include <cmath>

namespace vorn::test
{
float toneSample (int channel, juce::int64 index, double rate, float amplitude)
{
    // Channel 0 sounds at 440 Hz; every other channel at 697 Hz.
    const auto frequency = channel == 0 ? 440.0 : 697.0;
    return amplitude * (float) std::sin (juce::MathConstants<double>::twoPi * frequency * (double) index / rate);
}

void CaptureTest::SetUp()
{
    processor->statusObserver = [this] (const juce::String& text)
    { statusTexts.add (text); };
}

void CaptureTest::TearDown()
{
    EXPECT_TRUE (NativeCaller::waitUntilNothingIsPending());
}

void CaptureTest::prepare (double rate, int inputChannels)
{
    juce::AudioProcessor::BusesLayout layout;
    // Any count but 1 gets a stereo input.
    layout.inputBuses.add (inputChannels == 1 ? juce::AudioChannelSet::mono() : juce::AudioChannelSet::stereo());
    layout.outputBuses.add (juce::AudioChannelSet::stereo());
    ASSERT_TRUE (processor->setBusesLayout (layout));
    processor->prepareToPlay (rate, kCaptureTestBlock);
}

bool CaptureTest::answeredNullAtOnce (const char* name)
{
    const auto record = caller.call (name);
    // True only when the call had exactly one answer, and that answer was void.
    return record->answers == 1 && record->answer.isVoid();
}
} // namespace vorn::test
