/*
 * Scales the primary display's user area by the two fractions, truncates, then limits: a 1440 x
 * 900 area gives 1324, limited to 992, by 792.
 */
#include "editor/EditorSize.h"

namespace vorn::editor
{
juce::Point<int> initialEditorSize (const juce::Rectangle<int>* primaryUserArea)
{
    if (primaryUserArea == nullptr)
        return { kInitialMaxWidth, kInitialMaxHeight };

    const auto width = static_cast<int> (primaryUserArea->getWidth() * kInitialWidthFraction);
    const auto height = static_cast<int> (primaryUserArea->getHeight() * kInitialHeightFraction);

    return { juce::jlimit (kInitialMinWidth, kInitialMaxWidth, width),
             juce::jlimit (kInitialMinHeight, kInitialMaxHeight, height) };
}
} // namespace vorn::editor
