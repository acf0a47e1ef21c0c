#pragma once

#include "DropTargetProcess.h"
#include "PageDriver.h"
#include "XTestInput.h"

/** What one drag out of the page came to. */
struct FileDragOutcome
{
    /** The page's answer to dragFile. */
    PageDriver::Answer answer;

    /** The files that the drop target received from this drag (none when no drag began). */
    juce::StringArray dropped;
};

/** A user's drag of a file out of the page onto another program, with real input.

    The page is made to call dragFile with `pathArgument` from the next press on it; the press comes
    at `pressAt` (on the page). Once the page has its answer, the pointer moves onto the drop target,
    stays until the target has answered the drag there (two positions reported: the source sends a
    second only after the target's answer to the first), and the button is released.
*/
FileDragOutcome dragFileOutOfPage (const PageDriver& driver,
                                   const PageDriver::Load& page,
                                   XTestInput& input,
                                   const DropTargetProcess& target,
                                   juce::Point<int> pressAt,
                                   const juce::var& pathArgument);
