#include "plugin/StateStreamCheck.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <limits>
#include <optional>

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

        // Mirrors InputStream::readCompressedInt. Empty when the value is one JUCE cannot negate.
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

            if ((sizeByte & 0x80) == 0)
                return (int) value;

            if (value == 0x80000000u)
                return std::nullopt;

            return -(int) value;
        }

        // JUCE's string functions step over a multi-byte character by the count its first byte
        // announces, whatever the following bytes are, and some of them stop early at a byte that
        // does not continue it; a malformed sequence can so make them step past the end of the text.
        // Text is taken only when it is well-formed UTF-8 as JUCE writes it: every first byte from
        // 0xc0 to 0xf7 followed by exactly its 1, 2 or 3 continuation bytes (0x80 to 0xbf), and no
        // other byte above 0x7f. Every string a JUCE program saves passes.
        // True when none of the eight bytes at `p` is zero or above 0x7f.
        static bool isPlainAsciiWord (const std::uint8_t* p)
        {
            constexpr std::uint64_t ones = 0x0101010101010101ull, highBits = 0x8080808080808080ull;
            std::uint64_t word;
            std::memcpy (&word, p, sizeof (word));
            return ((word | (word - ones)) & highBits) == 0;
        }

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

                if (lead < 0xc0 || lead > 0xf7)
                    return false;

                const std::size_t extra = lead < 0xe0 ? 1 : (lead < 0xf0 ? 2 : 3);

                for (std::size_t k = 1; k <= extra; ++k)
                    if (i + k >= length || (text[i + k] & 0xc0) != 0x80)
                        return false;

                i += extra;
            }

            return true;
        }

        // Mirrors InputStream::readString: bytes up to a zero byte or the end of the stream.
        bool walkString (bool& isEmpty)
        {
            const auto start = position;
            const auto* zero = static_cast<const std::uint8_t*> (std::memchr (data + position, 0, remaining()));
            position = zero != nullptr ? (std::size_t) (zero - data) : size;

            const auto length = position - start;
            isEmpty = (length == 0);

            if (! exhausted())
                ++position; // the terminating zero

            return isWellFormedText (data + start, length);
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
                    // JUCE compares an empty binary value (when a property name repeats) by handing
                    // a null pointer to memcmp; the state never holds binary values anyway.
                    if (payload == 0 || payload > (std::int64_t) remaining())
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

            bool typeIsEmpty = true;

            if (! walkString (typeIsEmpty))
                return false;

            if (typeIsEmpty)
                return true;

            valid = true;
            const auto numProperties = readCompressedInt();

            if (! numProperties)
                return false;

            if (*numProperties < 0)
                return true;

            if (! claim (*numProperties))
                return false;

            for (int i = 0; i < *numProperties && ! exhausted(); ++i)
            {
                bool nameIsEmpty = true;

                if (! walkString (nameIsEmpty))
                    return false;

                if (! nameIsEmpty && ! walkVar (depth + 1))
                    return false;
            }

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
