#pragma once

#include <juce_core/juce_core.h>

#include <atomic>

/** The download of a finished task's result audio into the temporary folder. */
namespace vorn::result
{
/** The first of ".wav", ".flac", ".ogg" and ".aiff" found anywhere in the URL text, ignoring case;
    ".mp3" when it holds none of them.
*/
juce::String extensionForUrl (const juce::String& url);

/** The instance's result file in the temporary folder: "vorn_gen_" + id + extension. */
juce::File temporaryResultFile (const juce::String& instanceId, const juce::String& extension);

enum class DownloadOutcome
{
    complete, // the whole answer is in the file
    notReachable, // no stream could be opened (or the URL is not http or https)
    truncated, // the transfer broke off or ended short of its announced length; file deleted
    writeFailed, // the file could not be created or written; file deleted
    tooLarge, // the answer goes on past the byte limit; file deleted
    stopped // `stop` was raised; the file is deleted when the copy had begun
};

struct DownloadBounds
{
    int connectTimeoutMs;
    int chunkBytes;
    juce::int64 maxBytes;
};

/** Fetches `url` with a plain GET into `target`, which is created afresh: whatever is at that path is
    removed first and the new file is created for its owner only, never through a symbolic link. The
    copy runs in reads of at most `chunkBytes` and tests `stop` before each of them. The stream is
    registered under `stop` (vorn::streams::cancelStreamsOf), so that raising it and cancelling its
    streams also ends a wait inside the connect or a read.
*/
DownloadOutcome downloadToFile (const juce::String& url,
                                const juce::File& target,
                                const DownloadBounds& bounds,
                                const std::atomic<bool>& stop);
} // namespace vorn::result
