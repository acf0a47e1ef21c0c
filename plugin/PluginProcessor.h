#pragma once

#include "client/VornApiClient.h"
#include "plugin/InstanceIdRegistry.h"

#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

/** The object the host creates for each instance of Brindlewave.

    It passes audio through, captures input for the web UI, keeps the plug-in state that is saved in
    the host's project, signs in to the service on worker threads and resumes a pending generation
    task after the project is reopened. The editor reaches all of this only through a reference to the
    processor, under the guards given with each field below:
      S       under stateMutex (plain, not recursive: never lock it twice on one thread)
      A       under audioLock (the audio thread only ever try-locks it)
      W       under workerThreadsMutex
      F       under formatManagerMutex
      atomic  a std::atomic with sequentially consistent operations, no lock
    Lock order: stateMutex before the client's own mutex; every other lock is taken alone.
*/
class VornGeneratorProcessor : public juce::AudioProcessor,
                               public juce::Timer
{
public:
    //==============================================================================
    /** Thirteen stem URLs of the last stem result. */
    struct StemUrls
    {
        juce::String vocals, instrumental, drums, bass, guitar, keyboard, percussion, strings, synth,
            fx, brass, woodwinds, backingVocals;
    };

    /** A saved voice persona; only carried from a restored state to the next save. */
    struct PersonaInfo
    {
        juce::String id, name;
    };

    /** The last local analysis; only carried from a restored state to the next save. */
    struct LocalAnalysis
    {
        float bpm = 0.0f;
        juce::String key, scale, vocalsUrl, instrumentalUrl, drumsUrl, bassUrl, otherUrl, midiUrl,
            logFile;
        int noteCount = 0;
        juce::StringArray chordNames;
    };

    //==============================================================================
    /** Length of the capture buffer at the host's sample rate. */
    static constexpr double kCaptureSeconds = 60.0;

    /** Peak (linear, about -54 dBFS) of the first input block that starts an armed capture. */
    static constexpr float kSoundDetectThreshold = 0.002f;

    //==============================================================================
    VornGeneratorProcessor();
    ~VornGeneratorProcessor() override;

    const juce::String getName() const override;
    void prepareToPlay (double sampleRate, int maximumExpectedSamplesPerBlock) override;
    void releaseResources() override;
    void processBlock (juce::AudioBuffer<float>&, juce::MidiBuffer&) override;
    using juce::AudioProcessor::processBlock;
    double getTailLengthSeconds() const override;
    bool acceptsMidi() const override;
    bool producesMidi() const override;
    juce::AudioProcessorEditor* createEditor() override;
    bool hasEditor() const override;
    int getNumPrograms() override;
    int getCurrentProgram() override;
    void setCurrentProgram (int index) override;
    const juce::String getProgramName (int index) override;
    void changeProgramName (int index, const juce::String& newName) override;
    void getStateInformation (juce::MemoryBlock& destData) override;
    void setStateInformation (const void* data, int sizeInBytes) override;
    bool isBusesLayoutSupported (const BusesLayout& layouts) const override;

    /** The pending-task poll tick (message thread). */
    void timerCallback() override;

    //==============================================================================
    /** Stores the latest status text (latest wins), unless shutting down. Any thread; never call it
        while holding stateMutex.
    */
    void notifyStatus (const juce::String& text);

    /** Posts "Logging in..." and signs in with this pair on a worker thread (message thread). With
        `serverOrigin` given, the pair is sent only to a server of that origin (the one it belongs to).
    */
    void login (const juce::String& username, const juce::String& password, const juce::String& serverOrigin = {});

    /** Refreshes the credit balance on a worker thread. */
    void refreshCredits();

    /** One poll of the pending task: status request, results, result download and decoding. */
    void pollTaskStatus (const juce::String& taskId, const juce::String& pollType);

    /** Loads the saved sign-in pair from "credentials.json" into savedUsername and savedPassword, and
        the origin of its server into savedServerOrigin.
    */
    void readCredentialsFile();

    /** Starts `job` on a new worker thread inside the protective body, unless shutting down. The
        thread is kept in workerThreads until it is reclaimed after its job (at a later launch or poll
        tick) or joined when the processor is destroyed. Reclaims the workers that have finished.
    */
    template <typename Job>
    void launchProtectedGenThread (Job&& job)
    {
        if (shuttingDown)
            return;

        reclaimFinishedWorkers();

        const std::lock_guard<std::mutex> lock (workerThreadsMutex);

        if (shuttingDown)
            return;

        workerThreads.emplace_back ([this, job = std::forward<Job> (job)]() mutable
                                    {
                                        runProtected ([&job]
                                                      { job(); });
                                        markWorkerFinished(); });
    }

    /** Joins and removes the workers whose job has returned; a worker still at work stays in the
        list. Any thread but a worker's own.
    */
    void reclaimFinishedWorkers();

    //==============================================================================
    // Pending-task poll and result loading.
    static constexpr int kPollIntervalMs = 3000;
    static constexpr int kMaxPollAttempts = 200;
    static constexpr int kResultConnectTimeoutMs = 60000;
    static constexpr int kResponseChunkBytes = 8192;
    static constexpr juce::int64 kMaxResultDownloadBytes = 209715200;
    static constexpr int kMaxDecodedSamples = 28800000;
    static constexpr double kResampleToleranceHz = 1.0;

    //==============================================================================
    // Fields, in the order the processor builds them. See the class comment for the guards.

    juce::AudioFormatManager formatManager; // F while it creates a reader
    std::mutex formatManagerMutex;

    VornApiClient apiClient; // guarded by its own mutex

    std::mutex stateMutex;
    juce::String statusText { "Start server, then login" }; // S
    juce::String signedInUsername; // S
    std::atomic<int> credits { 0 };

    juce::String lastTaskId; // S
    juce::String lastAudioId; // S

    juce::String boostedStyle; // S
    juce::String detectedTags; // S
    juce::String aiDetectedKey; // S
    juce::String aiDetectedCamelot; // S
    std::atomic<float> detectedBpm { 0.0f };
    juce::String detectedChords; // S
    juce::String detectedGenre; // S
    juce::String detectedMood; // S
    juce::String detectedInstruments; // S
    juce::String detectedDescription; // S
    juce::String detectedTags2; // S
    juce::StringArray loopSuggestions; // S
    juce::StringArray sampleSuggestions; // S
    juce::StringArray vocalSuggestions; // S

    juce::String savedUsername; // S
    juce::String savedPassword; // S
    juce::String savedServerOrigin; // S: where the saved pair may be sent (its last successful server)
    juce::String workspaceState; // S

    std::atomic<int> selectedTrack { 0 };
    juce::String trackAUrl; // S
    juce::String trackBUrl; // S
    juce::Array<TrackInfo> lastTracks; // S
    std::atomic<float> dawBpm { 0.0f };
    StemUrls lastStems; // S
    LocalAnalysis lastLocalAnalysis; // S
    juce::Array<PersonaInfo> savedPersonas; // S
    juce::String lastLyrics; // S

    std::atomic<bool> isListening { false };
    std::atomic<bool> waitingForSound { false };
    juce::AudioBuffer<float> recordBuffer; // A
    std::atomic<int> recordWritePos { 0 }; // changed under A
    std::atomic<int> recordedSamples { 0 }; // changed under A
    std::atomic<double> hostSampleRate { 0.0 };
    std::atomic<float> recordingLevel { 0.0f };

    juce::AudioBuffer<float> playbackBuffer; // A
    std::atomic<int> playPosition { 0 };
    std::atomic<bool> isPlaying { false };
    std::atomic<double> playbackSampleRate { 0.0 };

    juce::String pendingTaskId; // S
    juce::String pendingPollType; // S
    std::atomic<bool> pendingTaskActive { false };
    std::atomic<int> pollAttempts { 0 };
    std::atomic<bool> pollInFlight { false };
    std::atomic<bool> isGenerating { false };

    std::vector<std::thread> workerThreads; // W
    std::vector<std::thread::id> finishedWorkers; // W: workers in workerThreads whose job has returned
    std::mutex workerThreadsMutex;

    juce::CriticalSection audioLock;

    std::atomic<bool> shuttingDown { false };

    juce::String instanceId { vorn::instance_ids::freshInstanceId() }; // S once the constructor has finished

    //==============================================================================
    // Test seams. Production code never changes these: they default to the values above, and a test
    // sets them right after constructing the processor, before any worker or timer runs.

    /** Bounds of the poll and the result loading, shortened by tests so that the time-out and the
        size limits are reached in milliseconds and kilobytes.
    */
    struct PollLimits
    {
        int pollIntervalMs = kPollIntervalMs;
        int maxPollAttempts = kMaxPollAttempts;
        juce::int64 maxResultDownloadBytes = kMaxResultDownloadBytes;
        int maxDecodedSamples = kMaxDecodedSamples;
    };
    PollLimits pollLimits;

    /** Called with every status text that notifyStatus stores, on the thread that posts it, so that
        a test can see the whole sequence of texts (the status slot itself keeps only the latest).
    */
    std::function<void (const juce::String&)> statusObserver;

    /** Called on the poll worker right after a poll has ended its task (completed, failed or no longer
        known), before the rest of that outcome, so that a test can restore a state at that moment.
    */
    std::function<void()> taskEndedObserver;

private:
    void runProtected (const std::function<void()>& job);

    /** The last step of every worker started by launchProtectedGenThread: once it is recorded, joining
        the worker waits only for its thread to end.
    */
    void markWorkerFinished();

    /** Joins every worker thread, also those started while joining (destructor only). */
    void joinAllWorkers();

    /** Host tempo from the play head (audio thread). */
    void updateHostTempo();

    /** Measures and, when recording, captures the input block (audio thread). Answers how many of the
        first channels it has already cleaned of non-finite samples.
    */
    int captureInput (juce::AudioBuffer<float>& buffer, int numInputChannels);

    JUCE_DECLARE_NON_COPYABLE (VornGeneratorProcessor)
    JUCE_DECLARE_WEAK_REFERENCEABLE (VornGeneratorProcessor) // last member: cleared by the destructor
};
