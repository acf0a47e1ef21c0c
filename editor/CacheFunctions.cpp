#include "editor/CacheFunctions.h"

#include "editor/PluginEditor.h"

void VornGeneratorEditor::downloadAndCacheNative (const juce::Array<juce::var>&,
                                                  juce::WebBrowserComponent::NativeFunctionCompletion completion)
{
    completion ({});
}

namespace vorn::bridge
{
void downloadAndCache (const NativeCall& call) { VornGeneratorEditor::downloadAndCacheNative (call.args, call.answer); }

void listCacheFiles (const NativeCall& call) { call.refuse(); }

void deleteCacheFile (const NativeCall& call) { call.refuse(); }

void getDiskFreeBytes (const NativeCall& call) { call.refuse(); }

void finishEveryRunningDownload()
{
    // No download can be running while downloadAndCache refuses every request.
}
} // namespace vorn::bridge
