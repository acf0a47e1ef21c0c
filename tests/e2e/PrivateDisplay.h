#pragma once

#include <juce_core/juce_core.h>

#include <sys/types.h>

/** An X server (Xvfb, 1280 x 800) of this program's own, which DISPLAY then names.

    Tests that press, drag and type with real input need a screen that no other program shares:
    a window of another test mapped over the spot pressed would take the press, and real input must
    never move the pointer of a developer's desktop. Create one from a static initialiser, before
    anything opens the display; every program started later (the Standalone, its helpers, a drop
    target) inherits it. When Xvfb cannot be started, DISPLAY stays as it was.
*/
class PrivateDisplay
{
public:
    PrivateDisplay();
    ~PrivateDisplay();

    bool isRunning() const { return serverId > 0; }

private:
    pid_t serverId = 0;

    JUCE_DECLARE_NON_COPYABLE (PrivateDisplay)
};
