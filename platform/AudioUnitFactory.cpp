#include "platform/AudioUnitFactory.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <cstring>
#include <memory>

// Compiled into the plug-in binary itself (not the shared code, whose symbols stay hidden), so that
// the factories are linked and exported.

namespace
{
std::unique_ptr<juce::AudioProcessor> createAudioUnitProcessor()
{
    // Only the instance is marked as an Audio Unit: the process-wide wrapper type stays that of the
    // binary's real format, whose own instances may live in the same process.
    juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_AudioUnit);
    std::unique_ptr<juce::AudioProcessor> processor (createPluginFilter());
    juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_Undefined);
    return processor;
}

struct AudioUnitStandIn : BrindlewaveAUInstance
{
    AudioUnitStandIn()
        : BrindlewaveAUInstance { &release, &getName, &getNumChannels, &prepare, &render }
    {
        // Audio Units have no notion of a disabled bus.
        processor->enableAllBuses();
    }

    ~AudioUnitStandIn()
    {
        if (prepared)
            processor->releaseResources();
    }

    static AudioUnitStandIn& of (BrindlewaveAUInstance* self) { return *static_cast<AudioUnitStandIn*> (self); }

    static void release (BrindlewaveAUInstance* self) { delete &of (self); }

    static int getName (BrindlewaveAUInstance* self, char* dest, int destBytes)
    {
        const auto name = of (self).processor->getName();

        if (dest != nullptr && destBytes > 0)
            name.copyToUTF8 (dest, (size_t) destBytes);

        return (int) std::strlen (name.toRawUTF8());
    }

    static int getNumChannels (BrindlewaveAUInstance* self, int isInput)
    {
        auto& processor = *of (self).processor;
        return isInput != 0 ? processor.getMainBusNumInputChannels() : processor.getMainBusNumOutputChannels();
    }

    static void prepare (BrindlewaveAUInstance* self, double sampleRate, int maxBlockSize)
    {
        auto& instance = of (self);
        instance.processor->setRateAndBufferSizeDetails (sampleRate, maxBlockSize);
        instance.processor->prepareToPlay (sampleRate, maxBlockSize);
        instance.prepared = true;
    }

    static void render (BrindlewaveAUInstance* self, float* const* channels, int numChannels, int numSamples)
    {
        auto& instance = of (self);
        juce::AudioBuffer<float> buffer (channels, numChannels, numSamples);
        const juce::ScopedLock lock (instance.processor->getCallbackLock());
        instance.processor->processBlock (buffer, instance.midi);
    }

    const juce::ScopedJuceInitialiser_GUI juceInitialiser; // before the processor, which needs it
    const std::unique_ptr<juce::AudioProcessor> processor = createAudioUnitProcessor();
    juce::MidiBuffer midi;
    bool prepared = false;
};
} // namespace

extern "C" __attribute__ ((visibility ("default"))) BrindlewaveAUInstance* Brindlewave_BetaAUFactory (const void*)
{
    try
    {
        return new AudioUnitStandIn();
    }
    catch (...)
    {
        return nullptr;
    }
}

// The Audio Unit client exports the same factory under JUCE's generic name.
extern "C" __attribute__ ((visibility ("default"))) BrindlewaveAUInstance* JuceAUFactory (const void*)
    __attribute__ ((alias ("Brindlewave_BetaAUFactory")));
