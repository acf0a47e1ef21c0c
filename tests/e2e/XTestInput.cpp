#include "XTestInput.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>

#include <vector>

namespace
{
constexpr unsigned int kLeftButton = 1;

/** The window's title, in UTF-8 as JUCE and GTK set it; empty when it has none. */
juce::String titleOf (Display* display, Window window)
{
    XTextProperty property {};

    if (XGetWMName (display, window, &property) == 0 || property.value == nullptr)
        return {};

    juce::String title;
    char** list = nullptr;
    int count = 0;

    if (Xutf8TextPropertyToTextList (display, &property, &list, &count) >= Success && count > 0 && list != nullptr)
        title = juce::String::fromUTF8 (list[0]);

    if (list != nullptr)
        XFreeStringList (list);

    XFree (property.value);
    return title;
}

struct ShownWindow
{
    Window window;
    juce::Rectangle<int> bounds;
};

/** The top-level windows shown on the screen, bottom first: without a window manager every
    top-level window is a child of the root, and the root's children are stacked bottom first.
*/
std::vector<ShownWindow> shownTopLevelWindows (Display* display)
{
    Window root = 0, parent = 0;
    Window* children = nullptr;
    unsigned int count = 0;

    if (XQueryTree (display, DefaultRootWindow (display), &root, &parent, &children, &count) == 0)
        return {};

    std::vector<ShownWindow> shown;

    for (unsigned int i = 0; i < count; ++i)
    {
        XWindowAttributes attributes {};

        if (XGetWindowAttributes (display, children[i], &attributes) != 0 && attributes.map_state == IsViewable)
            shown.push_back ({ children[i], { attributes.x, attributes.y, attributes.width, attributes.height } });
    }

    if (children != nullptr)
        XFree (children);

    return shown;
}
} // namespace

XTestInput::XTestInput()
{
    display = XOpenDisplay (nullptr);

    int eventBase = 0, errorBase = 0, major = 0, minor = 0;

    if (display != nullptr && ! XTestQueryExtension (display, &eventBase, &errorBase, &major, &minor))
    {
        XCloseDisplay (display);
        display = nullptr;
    }
}

XTestInput::~XTestInput()
{
    if (display != nullptr)
        XCloseDisplay (display);
}

void XTestInput::flush() const { XSync (display, False); }

void XTestInput::moveTo (juce::Point<int> screenPosition)
{
    XTestFakeMotionEvent (display, -1, screenPosition.x, screenPosition.y, CurrentTime);
    position = screenPosition;
    flush();
}

void XTestInput::pressButton()
{
    XTestFakeButtonEvent (display, kLeftButton, True, CurrentTime);
    flush();
}

void XTestInput::releaseButton()
{
    XTestFakeButtonEvent (display, kLeftButton, False, CurrentTime);
    flush();
}

void XTestInput::glideTo (juce::Point<int> target, int steps)
{
    const auto start = position;

    for (int step = 1; step <= steps; ++step)
        moveTo (start + (target - start) * step / steps);
}

bool XTestInput::pointerIsFree() const
{
    const auto grabbed = XGrabPointer (display, DefaultRootWindow (display), False, ButtonPressMask | ButtonReleaseMask, GrabModeAsync, GrabModeAsync, None, None, CurrentTime);

    if (grabbed == GrabSuccess)
        XUngrabPointer (display, CurrentTime);

    flush();
    return grabbed == GrabSuccess;
}

void XTestInput::tapKey (const char* keySymbolName)
{
    const auto code = XKeysymToKeycode (display, XStringToKeysym (keySymbolName));
    XTestFakeKeyEvent (display, code, True, CurrentTime);
    XTestFakeKeyEvent (display, code, False, CurrentTime);
    flush();
}

std::optional<juce::Rectangle<int>> XTestInput::findShownWindow (const juce::String& title) const
{
    std::optional<juce::Rectangle<int>> found;

    // Bottom first: the last match is the one on top.
    for (const auto& shown : shownTopLevelWindows (display))
        if (titleOf (display, shown.window) == title)
            found = shown.bounds;

    return found;
}

bool XTestInput::isUncovered (void* nativeWindow) const
{
    const auto window = (Window) (juce::pointer_sized_uint) nativeWindow;
    std::optional<juce::Rectangle<int>> bounds;

    for (const auto& shown : shownTopLevelWindows (display))
    {
        if (shown.window == window)
            bounds = shown.bounds;
        else if (bounds.has_value() && shown.bounds.intersects (*bounds))
            return false;
    }

    return bounds.has_value();
}

juce::String XTestInput::titleOfFocusedWindow() const
{
    Window window = 0;
    int revertTo = 0;
    XGetInputFocus (display, &window, &revertTo);

    // Up from the focused window to the top-level window that holds it: the root's child.
    for (;;)
    {
        if (window == 0 || window == PointerRoot || window == DefaultRootWindow (display))
            return {};

        Window root = 0, parent = 0;
        Window* children = nullptr;
        unsigned int count = 0;

        if (XQueryTree (display, window, &root, &parent, &children, &count) == 0)
            return {};

        if (children != nullptr)
            XFree (children);

        if (parent == root)
            return titleOf (display, window);

        window = parent;
    }
}
