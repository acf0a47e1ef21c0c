#include "plugin/PluginProcessor.h"

#include "plugin/ResultDecoding.h"
#include "plugin/ResultDownload.h"

namespace
{
juce::String downloadFailedText()
{
    return juce::String::fromUTF8 ("Download failed \xe2\x80\x94 server not reachable"); // U+2014
}

// Posted to the message thread when the task has ended. By the time it runs the processor may be
// gone, or a restore may have resumed another task, whose polls this timer now drives: a stop that
// ran after that task's start would leave it pending for good, and every later task refused.
void postStopPollTimer (VornGeneratorProcessor& p)
{
    if (p.shuttingDown)
        return;

    juce::MessageManager::callAsync ([weak = juce::WeakReference<VornGeneratorProcessor> (&p)]
                                     {
                                         auto* processor = weak.get();

                                         if (processor != nullptr && ! processor->shuttingDown && ! processor->pendingTaskActive)
                                             processor->stopTimer(); });
}

void endPendingTask (VornGeneratorProcessor& p)
{
    p.pendingTaskActive = false;
    p.isGenerating = false;
}

// Right after a poll has ended its task: from here a restore may resume another one.
void afterTaskEnded (VornGeneratorProcessor& p)
{
    if (p.taskEndedObserver != nullptr)
        p.taskEndedObserver();

    postStopPollTimer (p);
}

int countStems (const TaskStatusResult& r)
{
    int count = 0;

    for (const auto* url : { &r.vocalUrl, &r.instrumentalUrl, &r.drumsUrl, &r.bassUrl, &r.guitarUrl, &r.keyboardUrl, &r.percussionUrl, &r.stringsUrl, &r.synthUrl, &r.fxUrl, &r.brassUrl, &r.woodwindsUrl, &r.backingVocalsUrl })
        if (url->isNotEmpty())
            ++count;

    return count;
}

VornGeneratorProcessor::StemUrls stemsOf (const TaskStatusResult& r)
{
    return { r.vocalUrl, r.instrumentalUrl, r.drumsUrl, r.bassUrl, r.guitarUrl, r.keyboardUrl, r.percussionUrl, r.stringsUrl, r.synthUrl, r.fxUrl, r.brassUrl, r.woodwindsUrl, r.backingVocalsUrl };
}

void storeResults (VornGeneratorProcessor& p, const juce::String& taskId, const TaskStatusResult& r)
{
    const std::lock_guard<std::mutex> lock (p.stateMutex);

    p.lastTaskId = taskId;
    p.lastTracks = r.tracks;

    if (! r.tracks.isEmpty())
    {
        p.lastAudioId = r.tracks.getReference (0).id;
        p.trackAUrl = r.tracks.getReference (0).audioUrl;
    }

    p.trackBUrl = r.tracks.size() >= 2 ? r.tracks.getReference (1).audioUrl : juce::String();
    p.selectedTrack = 0;
}

juce::String resultUrlOf (const TaskStatusResult& r)
{
    if (r.audioUrl.isNotEmpty())
        return r.audioUrl;

    return r.tracks.isEmpty() ? juce::String() : r.tracks.getReference (0).audioUrl;
}

void handOver (VornGeneratorProcessor& p, vorn::result::DecodedResult& decoded)
{
    juce::AudioBuffer<float> previous;

    {
        // Only moves happen under the lock; the previous result is freed after it is released.
        const juce::ScopedLock lock (p.audioLock);
        previous = std::move (p.playbackBuffer);
        p.playbackBuffer = std::move (decoded.audio);
        p.playbackSampleRate = decoded.sampleRate;
        p.playPosition = 0;
    }
}

// Downloads, decodes and hands over the result audio. Every way out leads back to the caller's tail.
void loadResultAudio (VornGeneratorProcessor& p, const juce::String& url)
{
    using namespace vorn::result;

    p.notifyStatus ("Complete! Loading...");

    if (p.shuttingDown)
        return;

    p.notifyStatus ("Downloading audio...");

    juce::File target;
    {
        const std::lock_guard<std::mutex> lock (p.stateMutex);
        target = temporaryResultFile (p.instanceId, extensionForUrl (url));
    }

    const DownloadBounds bounds { VornGeneratorProcessor::kResultConnectTimeoutMs,
                                  VornGeneratorProcessor::kResponseChunkBytes,
                                  p.pollLimits.maxResultDownloadBytes };

    switch (downloadToFile (url, target, bounds, p.shuttingDown))
    {
        case DownloadOutcome::complete:
            break;
        case DownloadOutcome::notReachable:
        case DownloadOutcome::truncated:
            p.notifyStatus (downloadFailedText());
            return;
        case DownloadOutcome::writeFailed:
            p.notifyStatus ("Download write failed");
            return;
        case DownloadOutcome::tooLarge:
            p.notifyStatus ("Download too large");
            return;
        case DownloadOutcome::stopped:
            return;
    }

    if (p.shuttingDown)
        return;

    p.notifyStatus ("Decoding audio...");

    const DecodeSettings settings { p.hostSampleRate.load(),
                                    VornGeneratorProcessor::kResampleToleranceHz,
                                    p.pollLimits.maxDecodedSamples };
    auto decoded = decodeResultFile (p.formatManager, p.formatManagerMutex, target, settings, p.shuttingDown);

    switch (decoded.outcome)
    {
        case DecodeOutcome::loaded:
            break;
        case DecodeOutcome::noReader:
            p.notifyStatus ("Decode failed.");
            return;
        case DecodeOutcome::badLength:
            p.notifyStatus ("Audio too large to decode");
            return;
        case DecodeOutcome::stopped:
            return;
    }

    handOver (p, decoded);

    const auto seconds = (float) decoded.fileLength / (float) decoded.fileSampleRate;
    p.notifyStatus ("Loaded " + juce::String (seconds, 1) + "s audio");
}
} // namespace

//==============================================================================
void VornGeneratorProcessor::timerCallback()
{
    if (shuttingDown)
        return;

    reclaimFinishedWorkers();

    if (! pendingTaskActive || pollInFlight)
        return;

    if (pollAttempts++ >= pollLimits.maxPollAttempts)
    {
        endPendingTask (*this);
        stopTimer();
        notifyStatus ("Timed out waiting for result");
        return;
    }

    pollInFlight = true;

    juce::String taskId, pollType;
    {
        const std::lock_guard<std::mutex> lock (stateMutex);
        taskId = pendingTaskId;
        pollType = pendingPollType;
    }

    if (taskId.isEmpty())
    {
        pollInFlight = false;
        return;
    }

    // A thread that cannot be created must not throw into the message loop; the next tick retries.
    try
    {
        launchProtectedGenThread ([this, taskId, pollType]
                                  {
                                      // The poll reports through its status texts only: whatever
                                      // escapes is dropped, and the next tick may poll again.
                                      try
                                      {
                                          if (! shuttingDown)
                                              pollTaskStatus (taskId, pollType);
                                      }
                                      catch (...)
                                      {
                                      }

                                      pollInFlight = false; });
    }
    catch (const std::exception& e)
    {
        pollInFlight = false;
        notifyStatus ("Error: " + juce::String::fromUTF8 (e.what()));
    }
}

void VornGeneratorProcessor::pollTaskStatus (const juce::String& taskId, const juce::String& pollType)
{
    const auto result = apiClient.getTaskStatus (taskId, pollType);

    if (shuttingDown)
        return;

    {
        // The task may have been replaced by a restored state while the request ran.
        const std::lock_guard<std::mutex> lock (stateMutex);

        if (taskId != pendingTaskId)
            return;
    }

    if (result.isComplete)
    {
        endPendingTask (*this);
        afterTaskEnded (*this);
    }
    else if (result.hasFailed)
    {
        endPendingTask (*this);
        afterTaskEnded (*this);
        notifyStatus ("Failed: " + result.error);
        return;
    }
    else if (result.error.containsIgnoreCase ("not found"))
    {
        {
            // One section with the flags: a restore waits for it, and one that ran before it (the
            // task was still pending then) resumed nothing. The id is emptied only while it is still
            // the polled task's.
            const std::lock_guard<std::mutex> lock (stateMutex);
            endPendingTask (*this);

            if (pendingTaskId == taskId)
            {
                pendingTaskId.clear();
                pendingPollType.clear();
            }
        }
        afterTaskEnded (*this);
        notifyStatus ("Previous task no longer available");
        return;
    }
    else
    {
        notifyStatus ("Polling... " + result.status);
        return;
    }

    storeResults (*this, taskId, result);

    const auto url = resultUrlOf (result);

    if (url.isEmpty())
    {
        if (result.vocalUrl.isNotEmpty() || result.drumsUrl.isNotEmpty())
        {
            {
                const std::lock_guard<std::mutex> lock (stateMutex);
                lastStems = stemsOf (result);
            }
            notifyStatus ("Stems ready! " + juce::String (countStems (result)) + " stems separated");
        }
        else
        {
            notifyStatus ("Done!");
        }

        return;
    }

    loadResultAudio (*this, url);

    // The tail, after every outcome of the download and the decoding.
    if (! shuttingDown)
        refreshCredits();

    int trackCount = 0;
    {
        const std::lock_guard<std::mutex> lock (stateMutex);
        trackCount = lastTracks.size();
    }

    if (trackCount >= 2 && ! shuttingDown)
        notifyStatus ("2 tracks ready - A/B to compare");
}
