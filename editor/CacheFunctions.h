#pragma once

#include "editor/NativeCall.h"

/** Native functions of the local audio cache: downloads into it, its listing, deletion and the free
    space of its volume.
*/
namespace vorn::bridge
{
void downloadAndCache (const NativeCall&);
void listCacheFiles (const NativeCall&);
void deleteCacheFile (const NativeCall&);
void getDiskFreeBytes (const NativeCall&);

/** The body of downloadAndCache: `editor` is the editor whose page asked (null for none), so that
    closing it ends only the downloads nobody else waits for.
*/
void startOrJoinDownload (const juce::Array<juce::var>& args,
                          juce::WebBrowserComponent::NativeFunctionCompletion completion,
                          const void* editor);

/** An editor opened; downloads run while any editor is open. */
void downloadsEditorOpened (const void* editor);

/** An editor is closing: its pending download answers are dropped, the downloads that no other
    open editor waits for end, and once no editor is left every download of the process ends.
*/
void downloadsEditorClosed (const void* editor);
} // namespace vorn::bridge
