#pragma once

#include "editor/NativeCall.h"

/** Native functions of the cache's trash: move files there under a token, restore them, purge them.

    Not built yet: until then each answers its refusal value (trashCacheFiles {token: "", moved: []},
    restoreTrash false, purgeTrash null).
*/
namespace vorn::bridge
{
void trashCacheFiles (const NativeCall&);
void restoreTrash (const NativeCall&);
void purgeTrash (const NativeCall&);

/** trashCacheFiles' answer when nothing was moved: {token: "", moved: []}. */
juce::var nothingTrashedAnswer();
} // namespace vorn::bridge
