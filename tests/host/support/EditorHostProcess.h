#pragma once

/** Readies a test host process for plug-in editors under X. Call it from a static initialiser, before
    anything opens the display: Xlib then serves several threads, X errors (there is no window manager
    under Xvfb) are reported to nobody instead of ending the program, and helper processes that lose
    their parent become this program's children, so that none can slip away unseen. Runs once;
    answers true.
*/
namespace brindlewave::host
{
bool prepareProcessForEditors();
} // namespace brindlewave::host
