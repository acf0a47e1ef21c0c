#pragma once

/** Whether the user holds a mouse button down at this moment, as the system sees it, whichever
    window or process the press went to.

    A native file drag follows the pointer until its button comes up. Started with no button held
    (from a page's click handler, after the release, or from a timer), it would wait for a release
    that never comes, and on X11 keep the pointer of the whole display meanwhile: the user's next
    click anywhere would drop the file there.
*/
namespace vorn::exports
{
/** True while any mouse button is down. Message thread. */
bool isMouseButtonHeld();
} // namespace vorn::exports
