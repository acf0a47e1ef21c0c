#pragma once

#include <juce_graphics/juce_graphics.h>

#include <optional>

typedef struct _XDisplay Display;

/** Mouse and keyboard input made through the X server's XTEST extension, exactly as a user's
    devices make it: the server hands each event to whichever client it belongs to, so a press on
    the web view goes to the web view's own process, with the pointer grab that comes with it.
    Uses a connection of its own to the display named by DISPLAY.
*/
class XTestInput
{
public:
    XTestInput();
    ~XTestInput();

    /** False when there is no display or it lacks the XTEST extension. */
    bool isAvailable() const { return display != nullptr; }

    void moveTo (juce::Point<int> screenPosition);
    void pressButton();
    void releaseButton();

    /** Moves to `target` in `steps` even steps, as a hand moves while dragging. */
    void glideTo (juce::Point<int> target, int steps);

    /** True when no other client holds the pointer: this connection's own grab of it succeeds (and is
        let go at once), as a window manager's or any application's would.
    */
    bool pointerIsFree() const;

    /** Presses and releases one key, named as X names its key symbol ("Return", "Escape"). */
    void tapKey (const char* keySymbolName);

    /** The bounds on the screen of a shown top-level window with this title, if there is one. */
    std::optional<juce::Rectangle<int>> findShownWindow (const juce::String& title) const;

    /** True when the top-level window `nativeWindow` (a ComponentPeer's native handle) is shown and
        no other window, such as a drag's image, lies over any part of it.
    */
    bool isUncovered (void* nativeWindow) const;

    /** The title of the top-level window that has the keyboard focus; empty when none has. */
    juce::String titleOfFocusedWindow() const;

private:
    void flush() const;

    Display* display = nullptr;
    juce::Point<int> position;

    JUCE_DECLARE_NON_COPYABLE (XTestInput)
};
