/*
 * Gives the worker tests a message loop they can pump, WAV bytes built in memory and a way to mark
 * a task as pending. Its fixture resets the circuit breaker and client timing, builds a processor
 * aimed at the test server and logs that processor's status texts. Tests may call destroyProcessor
 * themselves to time it; otherwise TearDown does it, then pumps so that jobs posted earlier run
 * with the processor gone.
 */
#include "WorkersTestSupport.h"

#include "client/CircuitBreaker.h"
#include "client/ClientTiming.h"

#include <cstdlib>

bool pumpMessagesUntil (const std::function<bool()>& done, int timeoutMs)
{
    const auto end = juce::Time::getMillisecondCounterHiRes() + timeoutMs;

    // Pumps in 5 ms slices, and the final check lets a condition met during the last slice still
    // count.
    while (! done() && juce::Time::getMillisecondCounterHiRes() < end)
        juce::MessageManager::getInstance()->runDispatchLoopUntil (5);

    return done();
}

void pumpMessagesFor (int ms)
{
    pumpMessagesUntil ([]
                       { return false; },
                       ms);
}

std::string makeWav (double sampleRate, int channels, int length, const std::function<float (int, int)>& sampleAt)
{
    juce::MemoryBlock bytes;
    juce::AudioBuffer<float> audio (channels, length);

    for (int ch = 0; ch < channels; ++ch)
        for (int i = 0; i < length; ++i)
            audio.setSample (ch, i, sampleAt (ch, i));

    juce::WavAudioFormat wav;
    // The writer takes ownership of the stream, which appends to bytes.
    std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (new juce::MemoryOutputStream (bytes, false), sampleRate, (unsigned int) channels, 16, {}, 0));
    writer->writeFromAudioSampleBuffer (audio, 0, length);
    writer.reset(); // completes the header
    return { static_cast<const char*> (bytes.getData()), bytes.getSize() };
}

std::string makeHollowWav (int sampleRate, int channels, int frames)
{
    const auto blockAlign = channels * 2;
    // With the 1,000 channels and 600 frames a test passes, blockAlign is 2,000 and dataBytes is
    // 1,200,000.
    const auto dataBytes = frames * blockAlign;

    juce::MemoryOutputStream out;
    out.write ("RIFF", 4);
    out.writeInt (36 + dataBytes);
    out.write ("WAVEfmt ", 8);
    out.writeInt (16);
    out.writeShort (1); // PCM
    out.writeShort ((short) channels);
    out.writeInt (sampleRate);
    out.writeInt (sampleRate * blockAlign);
    out.writeShort ((short) blockAlign);
    out.writeShort (16);
    out.write ("data", 4);
    out.writeInt (dataBytes);
    // Pads the 44 header bytes to 100 with zeros, so the data chunk holds 56 bytes, whatever
    // dataBytes the header states.
    out.writeRepeatedByte (0, 100 - out.getDataSize());
    return { static_cast<const char*> (out.getData()), out.getDataSize() };
}

void resumePendingTask (VornGeneratorProcessor& processor, const juce::String& taskId, const juce::String& pollType)
{
    {
        // The ids are set under stateMutex before pendingTaskActive is raised, and pollAttempts
        // restarts from zero.
        const std::lock_guard<std::mutex> lock (processor.stateMutex);
        processor.pendingTaskId = taskId;
        processor.pendingPollType = pollType;
    }
    processor.pendingTaskActive = true;
    processor.pollAttempts = 0;
    processor.isGenerating = true;
}

//==============================================================================
void ProcessorTest::SetUp()
{
    vorn::circuit::reset();
    vorn::resetClientTiming();
    scratch = std::make_unique<ScratchEnvironment>();
    processor = std::make_unique<VornGeneratorProcessor>();

    // Registers the basic formats only when the processor has none, so they are not added twice.
    if (processor->formatManager.getNumKnownFormats() == 0)
        processor->formatManager.registerBasicFormats();

    processor->apiClient.setServerUrl (server.url());
    status.attachTo (*processor);
}

void ProcessorTest::TearDown()
{
    if (processor != nullptr)
        destroyProcessor();

    pumpMessagesFor (20); // jobs the processor posted must find it gone
    scratch.reset();
    vorn::resetClientTiming();
}

double ProcessorTest::destroyProcessor()
{
    const auto start = juce::Time::getMillisecondCounterHiRes();
    // The time returned covers everything the destructor waits for before it returns.
    processor.reset();
    return juce::Time::getMillisecondCounterHiRes() - start;
}

void ProcessorTest::pollOnce()
{
    // One tick launches a poll; pumping until pollInFlight clears lets the jobs that poll posts
    // run.
    processor->timerCallback();
    ASSERT_TRUE (pumpMessagesUntil ([this]
                                    { return ! processor->pollInFlight; }));
    pumpMessagesFor (20); // lets a posted stop of the timer run
}

juce::File ProcessorTest::resultFile (const juce::String& extension) const
{
    const std::lock_guard<std::mutex> lock (processor->stateMutex);
    // instanceId is read under stateMutex, giving vorn_gen_<instanceId><extension> in the scratch
    // temp folder.
    return scratch->temp().getChildFile ("vorn_gen_" + processor->instanceId + extension);
}
