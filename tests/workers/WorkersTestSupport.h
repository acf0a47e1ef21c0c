#pragma once

#include "TestHttpServer.h"

#include "plugin/PluginProcessor.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

/** Points HOME and TMPDIR at a fresh scratch folder for its lifetime, so that the saved sign-in file
    and the temporary result files never touch the real home or temporary folder.
*/
class ScratchEnvironment
{
public:
    ScratchEnvironment();
    ~ScratchEnvironment();

    juce::File home() const { return root.getChildFile ("home"); }
    juce::File temp() const { return root.getChildFile ("tmp"); }
    juce::File credentialsFile() const { return home().getChildFile (".config/Brindlewave/credentials.json"); }

private:
    juce::File root;
    std::string previousHome, previousTmp;
};

/** Every status text a processor stores, in order, seen through its status observer. */
class StatusLog
{
public:
    void attachTo (VornGeneratorProcessor& processor);

    std::vector<juce::String> texts() const;
    void clear();
    bool contains (const juce::String& text) const;

    /** Pumps the message loop until `text` has been posted or `timeoutMs` have passed. */
    bool waitFor (const juce::String& text, int timeoutMs = 30000) const;

private:
    void add (const juce::String& text);

    mutable std::mutex mutex;
    std::vector<juce::String> log;
};

/** Runs the message loop (the test's main thread is the message thread) until `done` answers true or
    `timeoutMs` have passed; answers `done()` at the end.
*/
bool pumpMessagesUntil (const std::function<bool()>& done, int timeoutMs = 30000);

/** A 16-bit WAV file's bytes; sample (channel, index) comes from `sampleAt`. */
juce::MemoryBlock makeWav (double sampleRate, int channels, int length, const std::function<float (int, int)>& sampleAt);

/** The pending task as a restored state leaves it: id and type stored, polling and generating. */
void resumePendingTask (VornGeneratorProcessor& processor, const juce::String& taskId, const juce::String& pollType = {});

/** A processor whose service is a loopback test server and whose home and temporary folders are
    scratch folders. Register the routes on `server.routes()`, then call `serve()`.
*/
class ProcessorTest : public testing::Test
{
protected:
    void SetUp() override;
    void TearDown() override;

    /** Starts the server and makes it the processor's service. */
    void serve();

    /** Destroys the processor and answers how long that took, in milliseconds. */
    double destroyProcessor();

    /** Runs one poll the way the timer does, and waits (pumping messages) until it has ended. */
    void pollOnce();

    std::unique_ptr<ScratchEnvironment> scratch;
    TestHttpServer server;
    std::unique_ptr<VornGeneratorProcessor> processor;
    StatusLog status;
};
