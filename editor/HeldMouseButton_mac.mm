#include "editor/HeldMouseButton.h"

#import <AppKit/AppKit.h>

namespace vorn::exports
{
bool isMouseButtonHeld()
{
    // JUCE's own record of the buttons on the Mac follows only the presses on its own views, and a
    // press on the page goes to the web view; the system's state covers both.
    return [NSEvent pressedMouseButtons] != 0;
}
} // namespace vorn::exports
