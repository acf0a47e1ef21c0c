#pragma once

#include "editor/NativeCall.h"

/** Native functions of the cache's trash: move files there under a token, restore them, purge them.

    One trashCacheFiles call moves its files into the trash folder as token + "__" + cache name,
    the token being the milliseconds since 1970 at the call, "-" and a per-process call number.
    restoreTrash and purgeTrash find the entries of a call by that token.
*/
namespace vorn::bridge
{
void trashCacheFiles (const NativeCall&);
void restoreTrash (const NativeCall&);
void purgeTrash (const NativeCall&);

/** trashCacheFiles' answer when nothing was moved: {token: "", moved: []}. */
juce::var nothingTrashedAnswer();
} // namespace vorn::bridge
