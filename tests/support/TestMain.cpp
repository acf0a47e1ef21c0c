#include <gtest/gtest.h>
#include <juce_events/juce_events.h>

#include <csignal>

// Every test program starts JUCE (and its message manager) once, on the main thread, which is the
// message thread of the tests.
int main (int argc, char** argv)
{
    // A test server that writes to a connection its client has already dropped must not end the program.
    std::signal (SIGPIPE, SIG_IGN);

    testing::InitGoogleTest (&argc, argv);
    const juce::ScopedJuceInitialiser_GUI juce;
    return RUN_ALL_TESTS();
}
