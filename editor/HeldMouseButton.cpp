#include "editor/HeldMouseButton.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace vorn::exports
{
bool isMouseButtonHeld()
{
    // On X11 JUCE asks the X server for the pointer's buttons (XQueryPointer), which covers a press
    // on the web view's own process as well as one on the plug-in's window.
    return juce::ModifierKeys::getCurrentModifiersRealtime().isAnyMouseButtonDown();
}
} // namespace vorn::exports
