#pragma once

#include "plugin/PluginProcessor.h"
#include "tests/support/LoopbackServer.h"
#include "tests/workers/ScratchEnvironment.h"
#include "tests/workers/StatusLog.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

/** Runs the message loop (the test's main thread is the message thread) until `done` answers true or
    `timeoutMs` have passed; answers `done()` at the end.
*/
bool pumpMessagesUntil (const std::function<bool()>& done, int timeoutMs = 30000);

/** Runs the message loop for `ms` milliseconds. */
void pumpMessagesFor (int ms);

/** A 16-bit WAV file's bytes; sample (channel, index) comes from `sampleAt`. */
std::string makeWav (double sampleRate, int channels, int length, const std::function<float (int, int)>& sampleAt);

/** A WAV file of about 100 bytes whose header claims `frames` frames of `channels` 16-bit channels
    at `sampleRate` Hz; it holds none of them.
*/
std::string makeHollowWav (int sampleRate, int channels, int frames);

/** The pending task as a restored state leaves it: id and type stored, polling and generating. */
void resumePendingTask (VornGeneratorProcessor& processor, const juce::String& taskId, const juce::String& pollType = {});

/** A processor whose service is a loopback test server and whose home and temporary folders are
    scratch folders.
*/
class ProcessorTest : public testing::Test
{
protected:
    void SetUp() override;
    void TearDown() override;

    /** Destroys the processor and answers how long that took, in milliseconds. */
    double destroyProcessor();

    /** Runs one tick of the poll timer and waits (pumping messages) until its poll has ended. */
    void pollOnce();

    /** The processor's result file for this extension in the scratch temporary folder. */
    juce::File resultFile (const juce::String& extension = ".wav") const;

    std::unique_ptr<ScratchEnvironment> scratch;
    vorn::test::LoopbackServer server;
    std::unique_ptr<VornGeneratorProcessor> processor;
    StatusLog status;
};
