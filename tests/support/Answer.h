#pragma once

#include <juce_core/juce_core.h>

#include <chrono>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace vorn::test
{
/** One scripted answer of the LoopbackServer: status, body (any bytes), content type and extra header
    lines, plus how it is delivered: after a delay, as a slow chunked body, or cut off part-way.

    @code
    Answer::json (200, R"({"credits":5})")
    Answer::json (503, "{}").after (std::chrono::milliseconds (300))
    Answer::file (wavFile, "audio/wav")
    Answer::filled (10485761)                        // one byte over the client's limit
    Answer::trickle (40, 4096, std::chrono::milliseconds (50))
    Answer::cutOff (R"({"credits":5})", 4)           // announces 13 bytes, sends 4, drops
    Answer::announcing (209715201, "ID3")            // announces 200 MiB + 1, sends 3 bytes, holds
    @endcode
*/
struct Answer
{
    int status = 200;
    std::string body;
    std::string contentType = "application/json";
    std::vector<std::pair<std::string, std::string>> headers;

    /** Wait before anything of the answer is sent. */
    std::chrono::milliseconds delay { 0 };

    /** When above 0, the body goes out with chunked transfer coding in this many pieces of nearly equal
        size, the first at once and then one every `chunkEvery`.
    */
    int chunkCount = 0;
    std::chrono::milliseconds chunkEvery { 0 };

    /** When set, Content-Length announces the whole body but only this many of its bytes are sent;
        the connection is then held for `cutHold` and dropped.
    */
    std::optional<size_t> cutAfterBytes;
    std::chrono::milliseconds cutHold { 150 };

    /** When set with `cutAfterBytes`, Content-Length announces this many bytes instead of the body's. */
    std::optional<size_t> announcedLength;

    //==============================================================================
    static Answer json (int status, std::string body);
    static Answer text (int status, std::string body);
    static Answer binary (std::string bytes, std::string contentType);

    /** A status 200 answer whose body is the file's bytes (empty when it cannot be read). */
    static Answer file (const juce::File& file, std::string contentType);

    /** A status 200 body of exactly `bytes` bytes. */
    static Answer filled (size_t bytes);

    /** A status 200 body that keeps arriving: `chunks` pieces of `chunkBytes` bytes, one every `every`. */
    static Answer trickle (int chunks, size_t chunkBytes, std::chrono::milliseconds every);

    /** A status 200 answer that announces `body` but breaks off after `sentBytes` of it. */
    static Answer cutOff (std::string body, size_t sentBytes);

    /** A status 200 answer that announces `length` bytes, sends `firstBytes` and then holds the
        connection until the server stops.
    */
    static Answer announcing (size_t length, std::string firstBytes);

    Answer after (std::chrono::milliseconds wait) const;
    Answer inChunks (int count, std::chrono::milliseconds every) const;
    Answer withHeader (std::string name, std::string value) const;
};
} // namespace vorn::test
