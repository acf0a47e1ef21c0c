/*
 * Builds a minimal state tree with schemaVersion 2 and the server URL, serialises it and feeds it
 * to setStateInformation, as a host restoring a project would.
 */
#include "tests/support/ProjectState.h"

namespace vorn::test
{
void restoreProjectNaming (VornGeneratorProcessor& processor, const juce::String& serverUrl)
{
    juce::ValueTree state ("VornGen");
    state.setProperty ("schemaVersion", 2, nullptr);
    state.setProperty ("serverUrl", serverUrl, nullptr);

    juce::MemoryOutputStream out;
    state.writeToStream (out);
    processor.setStateInformation (out.getData(), (int) out.getDataSize());
}
} // namespace vorn::test
