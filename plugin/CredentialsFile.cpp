#include "plugin/CredentialsFile.h"
#include "plugin/PluginProcessor.h"

void VornGeneratorProcessor::readCredentialsFile() {}
