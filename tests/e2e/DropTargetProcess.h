#pragma once

#include "AppProcess.h"

#include <juce_graphics/juce_graphics.h>

/** The drop target program (tests/e2e/droptarget) running in a window of its own: another X client
    that takes file drops over XDND, as a host's track does. What it reports is read back from its
    output.
*/
class DropTargetProcess
{
public:
    /** Starts the program with its window at `bounds` on the screen. */
    explicit DropTargetProcess (juce::Rectangle<int> bounds);

    const juce::Rectangle<int>& getBounds() const { return bounds; }

    /** How many drag positions it has been told about over its window so far. */
    int countPositionsReported() const;

    /** The files of every drop so far, oldest first (see the program for the text of a bad URI). */
    juce::StringArray droppedFiles() const;

    /** True once the window shows. */
    bool isReady() const;

private:
    juce::StringArray outputLines() const;

    juce::Rectangle<int> bounds;
    juce::TemporaryFile output;
    AppProcess process;

    JUCE_DECLARE_NON_COPYABLE (DropTargetProcess)
};
