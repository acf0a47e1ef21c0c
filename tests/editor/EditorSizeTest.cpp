/*
 * Checks initialEditorSize against display user areas. The expected sizes match 92% of the width
 * and 88% of the height, truncated (1024 x 640 gives 942 x 563), capped at 992 x 840, which is
 * also the size with no display.
 */
#include "editor/EditorSize.h"

#include <gtest/gtest.h>

TEST (EditorSize, NewEditorTakesATruncatedLimitedShareOfThePrimaryDisplay)
{
    struct Case
    {
        int displayWidth, displayHeight, width, height;
    };

    // In the 800 x 600 case the height is 560, not 88% of 600 (528).
    for (const auto& c : std::initializer_list<Case> {
             { 1024, 640, 942, 563 },
             { 1078, 954, 991, 839 },
             { 800, 600, 736, 560 },
             { 1920, 1055, 992, 840 },
         })
    {
        const juce::Rectangle<int> userArea (0, 0, c.displayWidth, c.displayHeight);
        EXPECT_EQ (vorn::editor::initialEditorSize (&userArea), juce::Point<int> (c.width, c.height))
            << c.displayWidth << " x " << c.displayHeight;
    }

    EXPECT_EQ (vorn::editor::initialEditorSize (nullptr), juce::Point<int> (992, 840));
}
