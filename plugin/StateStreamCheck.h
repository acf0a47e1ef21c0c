#pragma once

#include <cstddef>

namespace vorn::state
{
/** Whether JUCE's ValueTree reader (juce::ValueTree::readFromStream) can read these bytes with work
    and memory bounded by their size, and build only strings that JUCE can walk safely.

    A saved state may come from a damaged or hostile project. JUCE's reader trusts the counts and sizes
    it finds in the stream: it reserves room for as many children as a count claims, allocates a
    binary value of the claimed size, loops over claimed properties and array items after the stream
    has ended, recurses once per nesting level, and keeps malformed UTF-8, whose multi-byte characters
    its string functions may then step past the end of the text. This check walks the bytes exactly
    as that reader would, without building anything, and refuses a block that would
      - nest trees or arrays more than a few levels deeper than any state ever written,
      - claim more properties, children and array items in total than the block could hold (with a
        small allowance, so that a state cut short by damage is still read as far as it goes),
      - claim a binary value larger than the rest of the block,
      - name one property twice in a tree (JUCE then compares the two values, and some of those
        comparisons are undefined behaviour),
      - hold a type name, property name or string that is not well-formed UTF-8, or
      - hold a size or count field of the lowest int, which JUCE negates or counts down from with
        overflow.
    A block that passes yields exactly the tree it would have yielded without the check.
*/
bool isSafeToParse (const void* data, std::size_t numBytes);
} // namespace vorn::state
