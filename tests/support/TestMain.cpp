#include <gtest/gtest.h>
#include <juce_events/juce_events.h>

// Every test program starts JUCE (and its message manager) once, on the main thread, which is the
// message thread of the tests.
int main (int argc, char** argv)
{
    testing::InitGoogleTest (&argc, argv);
    const juce::ScopedJuceInitialiser_GUI juce;
    return RUN_ALL_TESTS();
}
