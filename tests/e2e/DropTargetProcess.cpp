/*
 * Runs the drop target program with its window bounds given as four arguments, its output going to
 * a temporary ".log" file. Every query rereads that whole file line by line, with nothing cached,
 * so each answer reflects what the program has written so far.
 */
#include "DropTargetProcess.h"

namespace
{
// The order is x, y, width, height: a rectangle at (10, 20) of 300 by 200 gives "10" "20" "300"
// "200".
juce::StringArray boundsAsArguments (juce::Rectangle<int> bounds)
{
    return { juce::String (bounds.getX()), juce::String (bounds.getY()), juce::String (bounds.getWidth()), juce::String (bounds.getHeight()) };
}
} // namespace

DropTargetProcess::DropTargetProcess (juce::Rectangle<int> area)
    : bounds (area),
      output (".log"),
      process (juce::File (BRINDLEWAVE_DROP_TARGET), {}, output.getFile(), boundsAsArguments (area))
{
    process.start();
}

juce::StringArray DropTargetProcess::outputLines() const
{
    juce::StringArray lines;
    output.getFile().readLines (lines);
    return lines;
}

bool DropTargetProcess::isReady() const { return outputLines().contains ("ready"); }

int DropTargetProcess::countPositionsReported() const
{
    const auto lines = outputLines();
    return (int) std::count (lines.begin(), lines.end(), juce::String ("over"));
}

juce::StringArray DropTargetProcess::droppedFiles() const
{
    juce::StringArray files;

    for (const auto& line : outputLines())
        if (line.startsWith ("drop "))
            files.add (line.fromFirstOccurrenceOf ("drop ", false, false));

    return files;
}
