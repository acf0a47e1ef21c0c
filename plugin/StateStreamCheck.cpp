#include "plugin/StateStreamCheck.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <limits>
#include <optional>
#include <string_view>
#include <vector>

namespace vorn::state
{
namespace
{
    // The deepest state ever written nests four trees (root, analysis, chord list, item); anything much
    // deeper is not a state, and JUCE's reader would recurse (and later destroy) once per level.
    constexpr int kMaxNestingDepth = 16;

    // Items that a block cut short may still claim beyond what its bytes hold: a few unfinished counts
    // along the path where the damage starts.
    constexpr std::int64_t kClaimAllowance = 4096;

    // JUCE's markers for the kinds of value in a serialised juce::var.
    enum VarMarker : std::uint8_t
    {
        varMarkerInt = 1,
        varMarkerBoolTrue = 2,
        varMarkerBoolFalse = 3,
        varMarkerDouble = 4,
        varMarkerString = 5,
        varMarkerInt64 = 6,
        varMarkerArray = 7,
        varMarkerBinary = 8,
    };

    /** Walks the bytes the way juce::ValueTree::readFromStream and juce::var::readFromStream read
        them from a juce::MemoryInputStream: a read past the end yields zeros and consumes what was
        left.
    */
    class StreamWalker
    {
    public:
        StreamWalker (const std::uint8_t* bytes, std::size_t numBytes)
            : data (bytes), size (numBytes), claimBudget ((std::int64_t) numBytes + kClaimAllowance)
        {
        }

        bool walkTree()
        {
            bool valid = false;
            return walkTree (1, valid);
        }

    private:
        const std::uint8_t* data;
        std::size_t size;
        std::size_t position = 0;
        std::int64_t claimBudget;
        std::vector<std::string_view> propertyNames;

        std::size_t remaining() const { return size - position; }
        bool exhausted() const { return position >= size; }

        void skip (std::int64_t numBytes)
        {
            if (numBytes > 0)
                position += (std::size_t) std::min<std::int64_t> (numBytes, (std::int64_t) remaining());
        }

        std::uint8_t readByte()
        {
            return exhausted() ? 0 : data[position++];
        }

        // Counts claimed by the stream are paid for from one budget sized after the block.
        bool claim (std::int64_t count)
        {
            if (count <= 0)
                return true;

            claimBudget -= count;
            return claimBudget >= 0;
        }

        // Mirrors InputStream::readCompressedInt. Empty for the lowest int, which JUCE's reader
        // cannot handle without overflow.
        std::optional<int> readCompressedInt()
        {
            const auto sizeByte = readByte();

            if (sizeByte == 0)
                return 0;

            const int numBytes = sizeByte & 0x7f;

            if (numBytes > 4)
                return 0;

            if (remaining() < (std::size_t) numBytes)
            {
                position = size;
                return 0;
            }

            std::uint32_t value = 0;

            for (int i = 0; i < numBytes; ++i)
                value |= (std::uint32_t) data[position++] << (8 * i);

            // The lowest int can be neither negated (a size field with the sign bit) nor counted
            // down from (an array's item count).
            if (value == 0x80000000u)
                return std::nullopt;

            return (sizeByte & 0x80) == 0 ? (int) value : -(int) value;
        }

        // True when none of the eight bytes at `p` is zero or above 0x7f: taking 1 from every byte
        // makes a zero byte borrow into its own top bit, and a byte above 0x7f has it set already.
        static bool isPlainAsciiWord (const std::uint8_t* p)
        {
            constexpr std::uint64_t ones = 0x0101010101010101ull, highBits = 0x8080808080808080ull;
            std::uint64_t word;
            std::memcpy (&word, p, sizeof (word));
            return ((word | (word - ones)) & highBits) == 0;
        }

        // JUCE's string functions step over a multi-byte character by the count its first byte
        // announces, whatever the following bytes are, and some of them stop early at a byte that
        // does not continue it: a malformed sequence can so make them step past the end of the text.
        // And two different byte sequences that decode to the same characters (a character in a
        // longer form than needed) would make two different names one identifier. Text is taken
        // only when it is well-formed UTF-8: every character in its shortest form and at most
        // U+10FFFF. Lone surrogates, which JUCE writes as three bytes like any other character, are
        // taken too. Every string a JUCE program saves passes.
        static bool isWellFormedText (const std::uint8_t* text, std::size_t length)
        {
            for (std::size_t i = 0; i < length; ++i)
            {
                while (i + 8 <= length && isPlainAsciiWord (text + i))
                    i += 8;

                if (i == length)
                    return true;

                const auto lead = text[i];

                if (lead == 0)
                    return true;

                if (lead < 0x80)
                    continue;

                // The first byte gives the count of continuation bytes and the range of the second.
                std::size_t extra = 0;
                std::uint8_t lowest = 0x80, highest = 0xbf;

                if (lead >= 0xc2 && lead <= 0xdf)
                {
                    extra = 1;
                }
                else if (lead >= 0xe0 && lead <= 0xef)
                {
                    extra = 2;
                    lowest = lead == 0xe0 ? 0xa0 : 0x80;
                }
                else if (lead >= 0xf0 && lead <= 0xf4)
                {
                    extra = 3;
                    lowest = lead == 0xf0 ? 0x90 : 0x80;
                    highest = lead == 0xf4 ? 0x8f : 0xbf;
                }
                else
                {
                    return false;
                }

                if (i + extra >= length || text[i + 1] < lowest || text[i + 1] > highest)
                    return false;

                for (std::size_t k = 2; k <= extra; ++k)
                    if ((text[i + k] & 0xc0) != 0x80)
                        return false;

                i += extra;
            }

            return true;
        }

        // Mirrors InputStream::readString: bytes up to a zero byte or the end of the stream.
        bool walkString (std::string_view& text)
        {
            const auto start = position;
            const auto* zero = static_cast<const std::uint8_t*> (std::memchr (data + position, 0, remaining()));
            position = zero != nullptr ? (std::size_t) (zero - data) : size;

            const auto length = position - start;
            text = std::string_view (reinterpret_cast<const char*> (data + start), length);

            if (! exhausted())
                ++position; // the terminating zero

            return isWellFormedText (data + start, length);
        }

        // JUCE compares the old and the new value when a property name repeats in a tree, and some
        // comparisons are undefined behaviour (an empty binary value, a double that is not a number
        // turned into text). JUCE never writes a name twice, so a repeated name is refused.
        bool hasRepeatedName()
        {
            std::sort (propertyNames.begin(), propertyNames.end());
            return std::adjacent_find (propertyNames.begin(), propertyNames.end()) != propertyNames.end();
        }

        bool walkVar (int depth)
        {
            if (depth > kMaxNestingDepth)
                return false;

            const auto numBytes = readCompressedInt();

            if (! numBytes)
                return false;

            if (*numBytes <= 0)
                return true;

            const auto payload = (std::int64_t) *numBytes - 1;

            switch (readByte())
            {
                case varMarkerInt:
                    skip (4);
                    return true;

                case varMarkerInt64:
                case varMarkerDouble:
                    skip (8);
                    return true;

                case varMarkerBoolTrue:
                case varMarkerBoolFalse:
                    return true;

                case varMarkerString:
                {
                    const auto length = (std::size_t) std::min<std::int64_t> (payload, (std::int64_t) remaining());
                    const auto* text = data + position;
                    skip ((std::int64_t) length);
                    return isWellFormedText (text, length);
                }

                case varMarkerBinary:
                    if (payload > (std::int64_t) remaining())
                        return false;

                    skip (payload);
                    return true;

                case varMarkerArray:
                {
                    const auto count = readCompressedInt();

                    if (! count || ! claim (*count))
                        return false;

                    for (int i = 0; i < *count; ++i)
                    {
                        if (exhausted())
                            return true; // the remaining items read as empty values

                        if (! walkVar (depth + 1))
                            return false;
                    }

                    return true;
                }

                default:
                    skip (payload);
                    return true;
            }
        }

        // `valid` tells the caller whether JUCE would answer a valid tree (it stops reading a
        // parent's children at the first invalid one).
        bool walkTree (int depth, bool& valid)
        {
            valid = false;

            if (depth > kMaxNestingDepth)
                return false;

            std::string_view type;

            if (! walkString (type))
                return false;

            if (type.empty())
                return true;

            valid = true;
            const auto numProperties = readCompressedInt();

            if (! numProperties)
                return false;

            if (*numProperties < 0)
                return true;

            if (! claim (*numProperties))
                return false;

            // The properties are read before any child, so one list of names serves every tree.
            propertyNames.clear();

            for (int i = 0; i < *numProperties && ! exhausted(); ++i)
            {
                std::string_view name;

                if (! walkString (name))
                    return false;

                if (! name.empty())
                {
                    if (! walkVar (depth + 1))
                        return false;

                    propertyNames.push_back (name);
                }
            }

            if (propertyNames.size() > 1 && hasRepeatedName())
                return false;

            const auto numChildren = readCompressedInt();

            if (! numChildren || ! claim (*numChildren))
                return false;

            for (int i = 0; i < *numChildren; ++i)
            {
                bool childIsValid = false;

                if (! walkTree (depth + 1, childIsValid))
                    return false;

                if (! childIsValid)
                    return true;
            }

            return true;
        }
    };
} // namespace

bool isSafeToParse (const void* data, std::size_t numBytes)
{
    if (data == nullptr)
        return numBytes == 0;

    return StreamWalker (static_cast<const std::uint8_t*> (data), numBytes).walkTree();
}
} // namespace vorn::state
