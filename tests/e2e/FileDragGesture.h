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

/** Carries a drag that is under way, its button held, onto the drop target and drops it there:
    the pointer moves onto the target, stays until the target has answered the drag there (two
    positions reported: the source sends a second only after the target's answer to the first), and
    the button is released. Gives the files that the target received from the drop.
*/
juce::StringArray dropOntoTarget (const PageDriver& driver, XTestInput& input, const DropTargetProcess& target);

/** A user's drag of a file out of the page onto another program, with real input.

    The page is made to call dragFile with `pathArgument` from the next press on it; the press comes
    at `pressAt` (on the page). Once the page has its answer, the drag is dropped onto the drop
    target (dropOntoTarget); with no drag begun the button is only released.
*/
FileDragOutcome dragFileOutOfPage (const PageDriver& driver,
                                   const PageDriver::Load& page,
                                   XTestInput& input,
                                   const DropTargetProcess& target,
                                   juce::Point<int> pressAt,
                                   const juce::var& pathArgument);
