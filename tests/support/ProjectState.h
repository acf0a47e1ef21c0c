#pragma once

#include "plugin/PluginProcessor.h"

namespace vorn::test
{
/** Restores a project that holds nothing but this server URL, as a host does when it opens one. */
void restoreProjectNaming (VornGeneratorProcessor& processor, const juce::String& serverUrl);
} // namespace vorn::test
