#include "plugin/PluginProcessor.h"

void VornGeneratorProcessor::setStateInformation (const void*, int) {}
