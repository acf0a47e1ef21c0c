#pragma once

#include "editor/NativeCall.h"

/** Native functions of the local audio cache: downloads into it, its listing, deletion and the free
    space of its volume.

    Not built yet: until then each answers its refusal value (downloadAndCache null, listCacheFiles
    null, deleteCacheFile false, getDiskFreeBytes -1).
*/
namespace vorn::bridge
{
void downloadAndCache (const NativeCall&);
void listCacheFiles (const NativeCall&);
void deleteCacheFile (const NativeCall&);
void getDiskFreeBytes (const NativeCall&);

/** Ends every cache download of the process as failed; the editor's destructor calls it. */
void finishEveryRunningDownload();
} // namespace vorn::bridge
