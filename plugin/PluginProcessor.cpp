#include "plugin/PluginProcessor.h"

#include "client/LiveStreamRegistry.h"
#include "editor/PluginEditor.h"
#include "plugin/KeepCodeLoaded.h"

namespace
{
// WAV is the default format, then AIFF, the system's own decoders and MP3. Where the system has none
// (Core Audio is the Mac's), the decoders JUCE offers for what a system would decode (FLAC and Ogg
// Vorbis, through the system's codec libraries) take their place.
void registerAudioFormats (juce::AudioFormatManager& manager)
{
    manager.registerFormat (new juce::WavAudioFormat(), true);
    manager.registerFormat (new juce::AiffAudioFormat(), false);
#if JUCE_MAC
    manager.registerFormat (new juce::CoreAudioFormat(), false);
#else
    manager.registerFormat (new juce::FlacAudioFormat(), false);
    manager.registerFormat (new juce::OggVorbisAudioFormat(), false);
#endif
    manager.registerFormat (new juce::MP3AudioFormat(), false);
}

bool isMonoOrStereo (const juce::AudioChannelSet& set)
{
    return set == juce::AudioChannelSet::mono() || set == juce::AudioChannelSet::stereo();
}
} // namespace

//==============================================================================
VornGeneratorProcessor::VornGeneratorProcessor()
    : juce::AudioProcessor (BusesProperties()
                                .withInput ("Input", juce::AudioChannelSet::stereo(), true)
                                .withOutput ("Output", juce::AudioChannelSet::stereo(), true))
{
    // Threads of the plug-in (the editor's detached helpers) may outlive every instance; the host
    // must not unload their code under them.
    vorn::plugin::keepPluginCodeLoaded();

    registerAudioFormats (formatManager);

    // The member starts as a fresh id; the registry swaps it for another one in the unlikely case
    // that a live instance already holds it.
    instanceId = vorn::instance_ids::registerLiveInstanceId (instanceId);

    readCredentialsFile();

    // JUCE makes the weak-reference master on first use, without a lock. Make it here, before any
    // thread (a state restore, the poll timer, a poll worker) asks for a weak reference to post a job.
    masterReference.getSharedPointer (this);
}

VornGeneratorProcessor::~VornGeneratorProcessor()
{
    // From here on no worker starts, no status is stored and no posted job acts.
    shuttingDown = true;

    // Workers waiting on the network return at once: the service's requests (connecting, reading or
    // waiting to retry) and the result download, registered under the flag raised above.
    apiClient.cancelAllInFlight();
    vorn::streams::cancelStreamsOf (shuttingDown);

    pendingTaskActive = false;
    stopTimer();
    joinAllWorkers();

    juce::String idToRelease;
    {
        const std::lock_guard<std::mutex> lock (stateMutex);
        idToRelease = instanceId;
    }
    vorn::instance_ids::unregisterLiveInstanceId (idToRelease);

    masterReference.clear();
}

void VornGeneratorProcessor::joinAllWorkers()
{
    // A worker that passed its own shutting-down test just before the flag was set may still add a
    // thread while we join, so keep going until a pass finds the list empty.
    for (;;)
    {
        std::vector<std::thread> batch;
        {
            const std::lock_guard<std::mutex> lock (workerThreadsMutex);
            batch.swap (workerThreads);
            finishedWorkers.clear(); // every one of them is joined below
        }

        if (batch.empty())
            return;

        for (auto& thread : batch)
        {
            if (! thread.joinable())
                continue;

            // Joining itself would throw; a worker cannot be the one destroying us, but never risk it.
            if (thread.get_id() == std::this_thread::get_id())
                thread.detach();
            else
                thread.join();
        }
    }
}

//==============================================================================
const juce::String VornGeneratorProcessor::getName() const { return "Brindlewave Beta"; }

double VornGeneratorProcessor::getTailLengthSeconds() const
{
    // FL Studio stops calling an instrument whose tail has run out; elsewhere a short tail is right.
    static const bool isFruityLoops = juce::PluginHostType().isFruityLoops();
    return isFruityLoops ? 1000000.0 : 2.0;
}

bool VornGeneratorProcessor::acceptsMidi() const { return false; }
bool VornGeneratorProcessor::producesMidi() const { return false; }

juce::AudioProcessorEditor* VornGeneratorProcessor::createEditor() { return new VornGeneratorEditor (*this); }
bool VornGeneratorProcessor::hasEditor() const { return true; }

// A single unnamed program that cannot change.
int VornGeneratorProcessor::getNumPrograms() { return 1; }
int VornGeneratorProcessor::getCurrentProgram() { return 0; }
void VornGeneratorProcessor::setCurrentProgram (int) {}
const juce::String VornGeneratorProcessor::getProgramName (int) { return {}; }
void VornGeneratorProcessor::changeProgramName (int, const juce::String&) {}

bool VornGeneratorProcessor::isBusesLayoutSupported (const BusesLayout& layouts) const
{
    const auto input = layouts.getMainInputChannelSet();
    const auto output = layouts.getMainOutputChannelSet();

    if (input.isDisabled() || output.isDisabled())
        return false;

    if (! isMonoOrStereo (input) || ! isMonoOrStereo (output))
        return false;

    // A mono output would have to drop the second input channel.
    return ! (input == juce::AudioChannelSet::stereo() && output == juce::AudioChannelSet::mono());
}

//==============================================================================
juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter() { return new VornGeneratorProcessor(); }
