/*
 * Handlers that answer at once, from the editor's presence, the processor's tempo atomic or build
 * constants.
 */
#include "editor/HostInfoFunctions.h"

#include "ProductConstants.h"
#include "editor/PluginEditor.h"
#include "plugin/PluginProcessor.h"

namespace vorn::bridge
{
namespace
{
    void answerTrueWhileEditorExists (const NativeCall& call)
    {
        // With no editor the call gets its entry's refusal. For both functions that use this
        // helper, the table sets that refusal to false.
        if (call.editor == nullptr)
            call.refuse();
        else
            call.answer (true);
    }
} // namespace

void setDragResults (const NativeCall& call) { answerTrueWhileEditorExists (call); }

void setStripVisible (const NativeCall& call) { answerTrueWhileEditorExists (call); }

void getDawBpm (const NativeCall& call)
{
    call.answer (static_cast<double> (call.processor.dawBpm.load()));
}

void getBuildVersion (const NativeCall& call)
{
    call.answer (juce::String (brindlewave::kPluginVersion) + "+" + __DATE__ + " " + __TIME__);
}

void getNativeCapabilities (const NativeCall& call)
{
    call.answer (juce::Array<juce::var> { "manageLocalFiles", "trash", "diskFree" });
}
} // namespace vorn::bridge
