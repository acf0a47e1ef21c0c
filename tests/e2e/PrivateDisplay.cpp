/*
 * Starts a private Xvfb server and points DISPLAY at it. The server gets the write end of a pipe
 * through -displayfd, and the constructor reads back the display number it writes there. The
 * destructor stops the server. On any failure a started server is stopped and serverId stays 0, so
 * DISPLAY is left as it was.
 */
#include "PrivateDisplay.h"

#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace
{
// The bound applies to the wait for each byte, not to the whole read.
constexpr int kStartTimeoutMs = 20000;

/** The display number that Xvfb writes to `fd` once it accepts clients; -1 on time-out or error. */
int readDisplayNumber (int fd)
{
    std::string text;

    for (;;)
    {
        pollfd ready { fd, POLLIN, 0 };

        if (poll (&ready, 1, kStartTimeoutMs) <= 0)
            return -1;

        char c = 0;

        if (read (fd, &c, 1) != 1)
            return -1;

        if (c == '\n')
            return text.empty() ? -1 : std::atoi (text.c_str());

        text += c;
    }
}
} // namespace

PrivateDisplay::PrivateDisplay()
{
    int channel[2];

    if (pipe (channel) != 0)
        return;

    const auto fdText = std::to_string (channel[1]);
    const char* argv[] = { "Xvfb", "-displayfd", fdText.c_str(), "-screen", "0", "1280x800x24", "-nolisten", "tcp", nullptr };

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init (&actions);
    // The child closes the read end; only this process reads the number.
    posix_spawn_file_actions_addclose (&actions, channel[0]);
    posix_spawn_file_actions_addopen (&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen (&actions, 2, "/dev/null", O_WRONLY, 0);

    pid_t id = 0;
    const auto spawned = posix_spawnp (&id, "Xvfb", &actions, nullptr, const_cast<char**> (argv), environ) == 0;
    posix_spawn_file_actions_destroy (&actions);
    // Closing this process's copy of the write end lets an Xvfb that exits early end the read at
    // once, instead of waiting out the time-out.
    close (channel[1]);

    const auto number = spawned ? readDisplayNumber (channel[0]) : -1;
    close (channel[0]);

    if (number < 0)
    {
        if (spawned)
        {
            kill (id, SIGTERM);
            waitpid (id, nullptr, 0);
        }

        return;
    }

    serverId = id;
    setenv ("DISPLAY", (":" + std::to_string (number)).c_str(), 1);
}

PrivateDisplay::~PrivateDisplay()
{
    if (serverId <= 0)
        return;

    kill (serverId, SIGTERM);
    waitpid (serverId, nullptr, 0);
}
