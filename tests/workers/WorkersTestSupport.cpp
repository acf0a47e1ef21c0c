#include "WorkersTestSupport.h"

#include "client/CircuitBreaker.h"

#include <cstdlib>

namespace
{
std::string getEnv (const char* name)
{
    const char* value = std::getenv (name);
    return value != nullptr ? value : "";
}

void setEnv (const char* name, const std::string& value)
{
    if (value.empty())
        ::unsetenv (name);
    else
        ::setenv (name, value.c_str(), 1);
}
} // namespace

//==============================================================================
ScratchEnvironment::ScratchEnvironment()
    : root (juce::File::createTempFile ("brindlewave-workers-test")),
      previousHome (getEnv ("HOME")),
      previousTmp (getEnv ("TMPDIR"))
{
    home().createDirectory();
    temp().createDirectory();
    setEnv ("HOME", home().getFullPathName().toStdString());
    setEnv ("TMPDIR", temp().getFullPathName().toStdString());
}

ScratchEnvironment::~ScratchEnvironment()
{
    setEnv ("HOME", previousHome);
    setEnv ("TMPDIR", previousTmp);
    root.deleteRecursively();
}

//==============================================================================
void StatusLog::attachTo (VornGeneratorProcessor& processor)
{
    processor.statusObserver = [this] (const juce::String& text)
    { add (text); };
}

void StatusLog::add (const juce::String& text)
{
    const std::lock_guard<std::mutex> lock (mutex);
    log.push_back (text);
}

std::vector<juce::String> StatusLog::texts() const
{
    const std::lock_guard<std::mutex> lock (mutex);
    return log;
}

void StatusLog::clear()
{
    const std::lock_guard<std::mutex> lock (mutex);
    log.clear();
}

bool StatusLog::contains (const juce::String& text) const
{
    const auto all = texts();
    return std::find (all.begin(), all.end(), text) != all.end();
}

bool StatusLog::waitFor (const juce::String& text, int timeoutMs) const
{
    return pumpMessagesUntil ([&]
                              { return contains (text); },
                              timeoutMs);
}

//==============================================================================
bool pumpMessagesUntil (const std::function<bool()>& done, int timeoutMs)
{
    const auto end = juce::Time::getMillisecondCounterHiRes() + timeoutMs;

    while (! done() && juce::Time::getMillisecondCounterHiRes() < end)
        juce::MessageManager::getInstance()->runDispatchLoopUntil (5);

    return done();
}

juce::MemoryBlock makeWav (double sampleRate, int channels, int length, const std::function<float (int, int)>& sampleAt)
{
    juce::MemoryBlock bytes;
    juce::AudioBuffer<float> audio (channels, length);

    for (int ch = 0; ch < channels; ++ch)
        for (int i = 0; i < length; ++i)
            audio.setSample (ch, i, sampleAt (ch, i));

    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (new juce::MemoryOutputStream (bytes, false), sampleRate, (unsigned int) channels, 16, {}, 0));
    writer->writeFromAudioSampleBuffer (audio, 0, length);
    writer.reset(); // finishes the header
    return bytes;
}

void resumePendingTask (VornGeneratorProcessor& processor, const juce::String& taskId, const juce::String& pollType)
{
    {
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
    scratch = std::make_unique<ScratchEnvironment>();
    processor = std::make_unique<VornGeneratorProcessor>();

    if (processor->formatManager.getNumKnownFormats() == 0)
        processor->formatManager.registerBasicFormats();

    status.attachTo (*processor);
}

void ProcessorTest::TearDown()
{
    if (processor != nullptr)
        destroyProcessor();

    // Jobs the processor posted (stopping its timer) must find it gone, not crash.
    pumpMessagesUntil ([]
                       { return false; },
                       20);
    scratch.reset();
}

void ProcessorTest::serve()
{
    server.start();
    processor->apiClient.setServerUrl (server.url());
}

double ProcessorTest::destroyProcessor()
{
    const auto start = juce::Time::getMillisecondCounterHiRes();
    processor.reset();
    return juce::Time::getMillisecondCounterHiRes() - start;
}

void ProcessorTest::pollOnce()
{
    processor->timerCallback();
    ASSERT_TRUE (pumpMessagesUntil ([this]
                                    { return ! processor->pollInFlight; }));
    pumpMessagesUntil ([]
                       { return false; },
                       20); // lets a posted stop of the timer run
}
