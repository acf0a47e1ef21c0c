#pragma once

/** Keeps the web engine's libraries loaded for the rest of the process's life, once they are loaded.

    On Linux JUCE opens WebKitGTK in the plug-in's host process, where it starts threads of its own,
    and closes it again when the last plug-in instance of the process goes. Those threads outlive the
    close, so the next instance that a host creates would find them running in unloaded code. Pinned,
    the libraries stay, and the next instance reuses them. Elsewhere this does nothing.
*/
namespace vorn::editor
{
void keepWebEngineLoaded();
} // namespace vorn::editor
