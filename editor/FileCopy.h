#pragma once

#include "editor/RegularFileStream.h"

/** Copies and comparisons read from a file that is already open, so that what is copied or compared
    is the file that was checked, whatever its name gives meanwhile.
*/
namespace vorn::files
{
/** Replaces `destination` by a copy of `source` from its start, as juce::File::copyFileTo does: the
    file at the destination goes first, and a copy that cannot be completed leaves nothing there.
    True when the copy holds every byte the source had when it was opened.
*/
bool replaceWithCopy (RegularFileStream& source, const juce::File& destination);

/** True when `other` is a file holding exactly the bytes of `source` (read from its start). */
bool hasSameBytes (RegularFileStream& source, const juce::File& other);
} // namespace vorn::files
