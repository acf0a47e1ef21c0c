#include "editor/CaptureFunctions.h"

#include "editor/AudioCacheFolder.h"
#include "editor/CaptureWavFile.h"
#include "editor/ExportSource.h"
#include "editor/FileAnswerReader.h"
#include "plugin/PluginProcessor.h"

namespace vorn::bridge
{
namespace
{
    /** Reads `file` into the call's answer on a thread of its own. */
    void answerWithFile (const NativeCall& call, const juce::File& file, const juce::String& name)
    {
        // Without an editor to follow, a later answer could not tell whether anyone still listens.
        if (call.editorAlive == nullptr)
        {
            call.refuse();
            return;
        }

        loadFileAsBase64Async (file, name, call.editorAlive, call.answer);
    }

    juce::String recordedStatusText (int recordedSamples, double sampleRate)
    {
        if (sampleRate > 0.0)
            return "Recorded " + juce::String ((double) ((float) recordedSamples / (float) sampleRate), 1) + "s";

        return "Recorded " + juce::String (recordedSamples) + " samples";
    }
} // namespace

void startListening (const NativeCall& call)
{
    auto& p = call.processor;

    {
        // The audio thread sees either the old capture or the new, empty one, never a mix.
        const juce::ScopedLock lock (p.audioLock);
        p.isListening = false;
        p.recordWritePos = 0;
        p.recordedSamples = 0;
        p.recordBuffer.clear();
        p.isPlaying = false;
        p.waitingForSound = true;
        p.isListening = true;
    }

    p.notifyStatus ("Waiting for sound...");
    call.answer (true);
}

void stopListening (const NativeCall& call)
{
    auto& p = call.processor;
    p.isListening = false;
    p.waitingForSound = false;

    // What was recorded stays for getRecordedAudioFile.
    p.notifyStatus (recordedStatusText (p.recordedSamples.load(), p.hostSampleRate.load()));
    call.answer (true);
}

void getRecordingLevel (const NativeCall& call)
{
    call.answer ((double) call.processor.recordingLevel.load());
}

void loadCapturedFile (const NativeCall& call)
{
    const auto& name = call.args[0];

    if (! name.isString())
    {
        call.refuse();
        return;
    }

    const auto file = vorn::cache::existingCacheFile (name.toString());

    // The page reads what lies in the cache, never what a link there leads to elsewhere.
    if (! file.has_value() || ! vorn::exports::isReadableCacheFile (*file))
    {
        call.refuse();
        return;
    }

    answerWithFile (call, *file, name.toString());
}

void getRecordedAudioFile (const NativeCall& call)
{
    const auto name = vorn::capture::captureFileName (juce::Time::getCurrentTime());
    const auto file = vorn::cache::audioCacheDir().getChildFile (name);

    // Written here, on the message thread; only the reading into Base64 runs elsewhere. The capture
    // is not used up: a second call writes it again, with whatever was recorded since.
    if (! vorn::capture::writeRecordedCapture (call.processor, file))
    {
        call.refuse();
        return;
    }

    answerWithFile (call, file, name);
}
} // namespace vorn::bridge
