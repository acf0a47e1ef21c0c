#pragma once

#include "editor/NativeCall.h"

/** Native functions that answer from a processor field or a constant. */
namespace vorn::bridge
{
/** true while the editor exists; the page's drag results change nothing in the window. */
void setDragResults (const NativeCall&);

/** true while the editor exists; the window keeps showing only the web view. */
void setStripVisible (const NativeCall&);

/** The host tempo last seen, in beats per minute (0 until one is known). */
void getDawBpm (const NativeCall&);

/** The plug-in version, "+", and the compiler's build date and time, e.g. "174.0.0+Jul  2 2026 21:55:19". */
void getBuildVersion (const NativeCall&);

/** What the native side offers beyond the basics: local files, trash, free disk space. */
void getNativeCapabilities (const NativeCall&);
} // namespace vorn::bridge
