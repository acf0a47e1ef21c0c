#include "plugin/ResultDownload.h"

#include "client/CancellableWebStream.h"
#include "plugin/ExclusiveFileOutput.h"

#include <unistd.h>

namespace vorn::result
{
namespace
{
    bool isWebUrl (const juce::String& url)
    {
        // A server must not be able to make us copy local files (file://) into the temporary folder,
        // from where the page could export them.
        return url.startsWithIgnoreCase ("http://") || url.startsWithIgnoreCase ("https://");
    }

    // True when the answer still has bytes to give. Some streams only learn that they are exhausted
    // when a read finds nothing more, so a body that ends exactly at the limit is told apart from a
    // longer one by asking for one more byte.
    bool hasMoreBytes (juce::InputStream& in)
    {
        if (in.isExhausted())
            return false;

        char probe;
        return in.read (&probe, 1) > 0;
    }

    bool endedShort (juce::InputStream& in, juce::int64 total)
    {
        // JUCE's curl backend reports a transfer cut off by a dropped connection or its low-speed
        // limit as an exhausted stream, exactly like a complete one; only its error flag and the
        // announced length tell them apart.
        if (auto* web = dynamic_cast<juce::WebInputStream*> (&in); web != nullptr && web->isError())
            return true;

        const auto announced = in.getTotalLength();
        return announced > 0 && total < announced;
    }

    void removeFile (const juce::File& file)
    {
        ::unlink (file.getFullPathName().toRawUTF8());
    }
} // namespace

juce::String extensionForUrl (const juce::String& url)
{
    for (const auto* extension : { ".wav", ".flac", ".ogg", ".aiff" })
        if (url.containsIgnoreCase (extension))
            return extension;

    return ".mp3";
}

juce::File temporaryResultFile (const juce::String& instanceId, const juce::String& extension)
{
    // Instance ids hold only hexadecimal digits and dashes; the legal-name pass is a second guard
    // against a name that could reach outside the temporary folder.
    return juce::File::getSpecialLocation (juce::File::tempDirectory)
        .getChildFile (juce::File::createLegalFileName ("vorn_gen_" + instanceId + extension));
}

DownloadOutcome downloadToFile (const juce::String& url,
                                const juce::File& target,
                                const DownloadBounds& bounds,
                                const std::atomic<bool>& stop)
{
    if (! isWebUrl (url))
        return DownloadOutcome::notReachable;

    // The address exactly as given: parsing it would decode and re-escape its query. The stream is
    // registered under `stop`, so that whoever raises it can also end a wait inside the connect or
    // a read instead of waiting for the transport's own time-outs.
    vorn::streams::CancellableWebStream stream (juce::URL::createWithoutParsing (url), false, { {}, bounds.connectTimeoutMs, {} }, stop);

    if (! stream.connect())
        return stop ? DownloadOutcome::stopped : DownloadOutcome::notReachable;

    if (stop)
        return DownloadOutcome::stopped;

    auto& in = stream.get();

    // The name is predictable and the folder shared: remove what is there (a link itself, never its
    // target) and create the file anew, refusing anything that appears in between.
    removeFile (target);
    ExclusiveFileOutput out (target);

    if (! out.openedOk())
        return DownloadOutcome::writeFailed;

    const auto fail = [&] (DownloadOutcome outcome)
    {
        out.close();
        removeFile (target);
        return outcome;
    };

    juce::HeapBlock<char> buffer ((size_t) bounds.chunkBytes);
    juce::int64 total = 0;
    bool overLimit = false;

    for (;;)
    {
        if (in.isExhausted())
            break;

        if (total >= bounds.maxBytes)
        {
            overLimit = hasMoreBytes (in);
            break;
        }

        if (stop)
            return fail (DownloadOutcome::stopped);

        const auto wanted = (int) juce::jmin ((juce::int64) bounds.chunkBytes, bounds.maxBytes - total);
        const auto got = in.read (buffer.get(), wanted);

        if (got <= 0)
            break;

        if (! out.write (buffer.get(), (size_t) got))
            return fail (DownloadOutcome::writeFailed);

        total += got;
    }

    // A cancelled stream ends its read as if the answer were complete.
    if (stop)
        return fail (DownloadOutcome::stopped);

    if (overLimit)
        return fail (DownloadOutcome::tooLarge);

    if (endedShort (in, total))
        return fail (DownloadOutcome::truncated);

    if (! out.close())
        return fail (DownloadOutcome::writeFailed);

    return DownloadOutcome::complete;
}
} // namespace vorn::result
