/*
 * Runs the X and reaper setup once, in a function-local static whose initialiser C++ runs one time
 * even across threads, and returns that value on every call.
 */
#include "tests/host/support/EditorHostProcess.h"

#include <X11/Xlib.h>
#include <sys/prctl.h>

namespace brindlewave::host
{
namespace
{
    int ignoreXError (Display*, XErrorEvent*) { return 0; }
} // namespace

bool prepareProcessForEditors()
{
    static const bool prepared = []
    {
        XInitThreads();
        XSetErrorHandler (ignoreXError);
        prctl (PR_SET_CHILD_SUBREAPER, 1);
        return true;
    }();

    return prepared;
}
} // namespace brindlewave::host
