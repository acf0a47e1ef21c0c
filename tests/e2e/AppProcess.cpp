/*
 * Launches an application binary with posix_spawn and lets a test interrupt it, wait for it, or
 * kill it with everything it started. start() builds the environment and argument vectors, appends
 * stdout and stderr to the log file, reads stdin from /dev/null, and makes the child leader of its
 * own process group. pid stays 0 until a spawn succeeds, and exitStatus caches the reaped status.
 * interrupt and waitForExit act only on a child not yet reaped; killAll signals the whole group
 * and reaps the leader.
 */
#include "AppProcess.h"

#include "EndToEndSupport.h"

#include <csignal>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

extern char** environ;

namespace
{
/** The process's environment with `overrides` replacing or adding variables. */
std::vector<std::string> buildEnvironment (const juce::StringPairArray& overrides)
{
    std::vector<std::string> env;

    // Inherited entries whose name is overridden are left out, so each override appears once.
    for (char** entry = environ; *entry != nullptr; ++entry)
    {
        const juce::String text (*entry);
        if (! overrides.containsKey (text.upToFirstOccurrenceOf ("=", false, false)))
            env.emplace_back (*entry);
    }

    for (const auto& key : overrides.getAllKeys())
        env.push_back ((key + "=" + overrides[key]).toStdString());

    return env;
}

int statusToExitCode (int status)
{
    // Shell convention: a normal exit 3 gives 3, and death by SIGKILL, signal 9, gives 137.
    return WIFEXITED (status) ? WEXITSTATUS (status) : 128 + WTERMSIG (status);
}
} // namespace

AppProcess::AppProcess (juce::File exe, juce::StringPairArray env, juce::File log, juce::StringArray args)
    : executable (std::move (exe)), environmentOverrides (std::move (env)), logFile (std::move (log)), arguments (std::move (args))
{
}

AppProcess::~AppProcess() { killAll(); }

bool AppProcess::start()
{
    const auto env = buildEnvironment (environmentOverrides);
    // Pointers into env and words, which must outlive posix_spawn.
    std::vector<char*> envp;
    for (const auto& e : env)
        envp.push_back (const_cast<char*> (e.c_str()));
    envp.push_back (nullptr);

    const auto path = executable.getFullPathName().toStdString();
    std::vector<std::string> words { path };
    for (const auto& argument : arguments)
        words.push_back (argument.toStdString());

    std::vector<char*> argv;
    for (auto& word : words)
        argv.push_back (word.data());
    argv.push_back (nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init (&actions);
    posix_spawn_file_actions_addopen (&actions, 1, logFile.getFullPathName().toRawUTF8(), O_WRONLY | O_CREAT | O_APPEND, 0644);
    // stdout is opened first, then duplicated onto stderr, so both append to the one log.
    posix_spawn_file_actions_adddup2 (&actions, 1, 2);
    posix_spawn_file_actions_addopen (&actions, 0, "/dev/null", O_RDONLY, 0);

    posix_spawnattr_t attributes;
    posix_spawnattr_init (&attributes);
    // Process group 0 makes the child's group id equal its pid, which kill (-pid) and the group
    // count rely on. The empty mask keeps the parent's blocked signals from being inherited, so
    // SIGINT can reach the child.
    posix_spawnattr_setflags (&attributes, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK);
    posix_spawnattr_setpgroup (&attributes, 0);
    sigset_t noSignals;
    sigemptyset (&noSignals);
    posix_spawnattr_setsigmask (&attributes, &noSignals);

    startTimeMs = juce::Time::currentTimeMillis();
    // Cleared before spawning, so a restart doesn't report the previous run's exit.
    exitStatus.reset();
    const auto result = posix_spawn (&pid, path.c_str(), &actions, &attributes, argv.data(), envp.data());

    posix_spawnattr_destroy (&attributes);
    posix_spawn_file_actions_destroy (&actions);

    if (result != 0)
        pid = 0;

    return result == 0;
}

void AppProcess::interrupt()
{
    // Only before reaping; afterwards the pid may belong to another process.
    if (pid > 0 && ! exitStatus)
        kill (pid, SIGINT);
}

std::optional<int> AppProcess::waitForExit (int timeoutMs)
{
    // Polls every 50 ms. On timeout it returns nullopt and leaves the child running.
    if (pid <= 0 || exitStatus)
        return exitStatus;

    const auto deadline = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMs;

    for (;;)
    {
        int status = 0;

        if (waitpid (pid, &status, WNOHANG) == pid)
        {
            exitStatus = statusToExitCode (status);
            return exitStatus;
        }

        if (juce::Time::getMillisecondCounter() >= deadline)
            return std::nullopt;

        juce::Thread::sleep (50);
    }
}

int AppProcess::countLivingProcessesInGroup() const { return pid > 0 ? vorn::e2e::countLivingInGroup ((int) pid) : 0; }

void AppProcess::killAll()
{
    if (pid <= 0)
        return;

    // Also fires after the leader was reaped if any group member lives on, so processes it started
    // die too.
    if (! exitStatus || countLivingProcessesInGroup() > 0)
        kill (-pid, SIGKILL);

    if (! exitStatus)
    {
        int status = 0;
        if (waitpid (pid, &status, 0) == pid)
            exitStatus = statusToExitCode (status);
    }
}
