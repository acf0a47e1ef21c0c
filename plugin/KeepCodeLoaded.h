#pragma once

/** Keeps the library that holds the plug-in's code mapped until the process ends.

    A host may unload the plug-in's library right after destroying its last instance. Threads of the
    plug-in may still be running then: the editor's detached helpers end on their own time, after
    the editor's bounded wait. Returning into unmapped code would crash the host, so the library
    stays; a host that loads it again gets the same, still loaded copy. Safe to call any number of
    times from any thread; where the plug-in is no library of its own (the Standalone program, a
    test program), nothing changes.
*/
namespace vorn::plugin
{
void keepPluginCodeLoaded();
} // namespace vorn::plugin
