#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/** The editor window's size: a share of the primary display for a new window, and the limits within
    which the host may resize it.
*/
namespace vorn::editor
{
inline constexpr double kInitialWidthFraction = 0.92;
inline constexpr double kInitialHeightFraction = 0.88;
inline constexpr int kInitialMinWidth = 640, kInitialMaxWidth = 992;
inline constexpr int kInitialMinHeight = 560, kInitialMaxHeight = 840;

inline constexpr int kMinWidth = 640, kMinHeight = 560;
inline constexpr int kMaxWidth = 2400, kMaxHeight = 1800;

/** The size of a new editor for a primary display with this user area (none: 992 x 840). The share
    is truncated toward zero, then limited.
*/
juce::Point<int> initialEditorSize (const juce::Rectangle<int>* primaryUserArea);
} // namespace vorn::editor
