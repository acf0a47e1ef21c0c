// The web view runs in a helper process: a fork of the host (or of the Standalone program) that runs
// WebKitGTK and talks to the plug-in through two pipes. When the host process dies without closing
// the editor (a crash, a kill), JUCE's helper does not notice that the pipes closed and keeps
// spinning on them for ever. This binary is also what the helper runs, so its start-up is where the
// helper asks the kernel to end it together with the process that started it.
//
// Compiled into the plug-in binaries themselves: an object of the shared code's static archive that
// nothing references would not be linked.

#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <sys/prctl.h>
#include <unistd.h>

namespace
{
bool isWebViewHelperProcess()
{
    const int fd = ::open ("/proc/self/cmdline", O_RDONLY | O_CLOEXEC);

    if (fd < 0)
        return false;

    char arguments[4096] {};
    const auto length = ::read (fd, arguments, sizeof (arguments) - 1);
    ::close (fd);

    // The arguments are separated by zero bytes.
    for (ssize_t start = 0; start < length; start += (ssize_t) std::strlen (arguments + start) + 1)
        if (std::strcmp (arguments + start, "--juce-gtkwebkitfork-child") == 0)
            return true;

    return false;
}

const bool webViewHelperEndsWithItsParent = []
{
    if (! isWebViewHelperProcess())
        return false;

    ::prctl (PR_SET_PDEATHSIG, SIGKILL);

    // The parent may have gone between the fork and this point; the helper then belongs to init.
    if (::getppid() == 1)
        ::_exit (0);

    return true;
}();
} // namespace
