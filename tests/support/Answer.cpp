/*
 * Builds scripted server answers. json is the base factory that sets status and body; the other
 * factories start from it and then overwrite the content type, cut-off fields or chunking. after,
 * inChunks and withHeader each copy the answer and change one delivery setting, so calls can be
 * chained without altering the original.
 */
#include "tests/support/Answer.h"

namespace vorn::test
{
Answer Answer::json (int status, std::string body)
{
    Answer answer;
    answer.status = status;
    answer.body = std::move (body);
    return answer;
}

Answer Answer::text (int status, std::string body)
{
    // Keeps json's status and body and replaces only the content type.
    auto answer = json (status, std::move (body));
    answer.contentType = "text/plain";
    return answer;
}

Answer Answer::binary (std::string bytes, std::string contentType)
{
    // Always status 200, whatever the bytes are.
    auto answer = json (200, std::move (bytes));
    answer.contentType = std::move (contentType);
    return answer;
}

Answer Answer::file (const juce::File& file, std::string contentType)
{
    juce::MemoryBlock bytes;
    std::string body;

    // A file that cannot be read, or is empty, still gives status 200 with an empty body.
    if (file.loadFileAsData (bytes) && ! bytes.isEmpty())
        body.assign (static_cast<const char*> (bytes.getData()), bytes.getSize());

    return binary (std::move (body), std::move (contentType));
}

Answer Answer::filled (size_t bytes)
{
    return text (200, std::string (bytes, 'x'));
}

Answer Answer::trickle (int chunks, size_t chunkBytes, std::chrono::milliseconds every)
{
    // The body is chunks times chunkBytes bytes. For example, 40 and 4096 give 163840 bytes, which
    // inChunks then sends as 40 pieces.
    return text (200, std::string ((size_t) chunks * chunkBytes, 'x')).inChunks (chunks, every);
}

Answer Answer::cutOff (std::string body, size_t sentBytes)
{
    auto answer = json (200, std::move (body));
    answer.cutAfterBytes = sentBytes;
    return answer;
}

Answer Answer::announcing (size_t length, std::string firstBytes)
{
    // The size is read before firstBytes is moved from.
    const auto sent = firstBytes.size();
    auto answer = cutOff (std::move (firstBytes), sent);
    answer.announcedLength = length;
    // The hour-long hold outlasts any test, so the connection stays open.
    answer.cutHold = std::chrono::hours (1);
    return answer;
}

Answer Answer::after (std::chrono::milliseconds wait) const
{
    auto answer = *this;
    answer.delay = wait;
    return answer;
}

Answer Answer::inChunks (int count, std::chrono::milliseconds every) const
{
    auto answer = *this;
    answer.chunkCount = count;
    answer.chunkEvery = every;
    return answer;
}

Answer Answer::withHeader (std::string name, std::string value) const
{
    auto answer = *this;
    // Appends, so adding the same name twice gives two header lines.
    answer.headers.emplace_back (std::move (name), std::move (value));
    return answer;
}
} // namespace vorn::test
