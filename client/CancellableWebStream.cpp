#include "client/CancellableWebStream.h"

namespace vorn::streams
{
namespace
{
    std::unique_ptr<juce::WebInputStream> makeStream (const juce::URL& url, bool usePost, const CancellableWebStream::Options& options)
    {
        auto stream = std::make_unique<juce::WebInputStream> (url, usePost);

        if (options.extraHeaders.isNotEmpty())
            stream->withExtraHeaders (options.extraHeaders);

        if (options.connectionTimeoutMs != 0)
            stream->withConnectionTimeout (options.connectionTimeoutMs);

        if (options.requestCommand.isNotEmpty())
            stream->withCustomRequestCommand (options.requestCommand);

        if (! options.followRedirects)
            stream->withNumRedirectsToFollow (0);

        return stream;
    }
} // namespace

CancellableWebStream::CancellableWebStream (const juce::URL& url, bool usePost, const Options& options, const std::atomic<bool>& flag)
    : cancelFlag (flag),
      stream (makeStream (url, usePost, options)),
      registration (stream.get(), flag)
{
}

CancellableWebStream::~CancellableWebStream() = default;

bool CancellableWebStream::connect()
{
    // The stream is registered by now: a cancel raised before this test is seen here, and one
    // raised after it finds the stream in the registry.
    if (cancelFlag)
        return false;

    const bool answered = stream->connect (nullptr) && ! stream->isError();
    statusCode = stream->getStatusCode();
    return answered;
}
} // namespace vorn::streams
