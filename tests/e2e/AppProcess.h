#pragma once

#include <juce_core/juce_core.h>

#include <optional>
#include <sys/types.h>

/** A program under test, started in its own process group with a given environment, its output
    going to a log file. Whatever is still running of it is killed when the object goes.
*/
class AppProcess
{
public:
    AppProcess (juce::File executable, juce::StringPairArray environmentOverrides, juce::File logFile, juce::StringArray arguments = {});
    ~AppProcess();

    /** Starts the program; the time of the start is kept. False when it could not be started. */
    bool start();

    juce::int64 getStartTimeMs() const { return startTimeMs; }

    /** Asks the program to quit, as Ctrl-C would. */
    void interrupt();

    /** The exit status once the program has ended within the time-out (a signal gives 128 + its
        number), else nothing.
    */
    std::optional<int> waitForExit (int timeoutMs);

    /** Processes of the program's group that are still alive (the program, its helpers). */
    int countLivingProcessesInGroup() const;

    /** Kills the whole process group and reaps the program. */
    void killAll();

    const juce::File& getLogFile() const { return logFile; }

private:
    juce::File executable;
    juce::StringPairArray environmentOverrides;
    juce::File logFile;
    juce::StringArray arguments;
    pid_t pid = 0;
    std::optional<int> exitStatus;
    juce::int64 startTimeMs = 0;

    JUCE_DECLARE_NON_COPYABLE (AppProcess)
};
