#pragma once

#include "client/LiveStreamRegistry.h"

#include <memory>

namespace vorn::streams
{
/** An HTTP stream that its owner can cancel at every step, the connection and the wait for the
    answer's head included.

    JUCE's URL::createInputStream connects before it hands the stream out, so a stream made that way
    is out of reach of a cancel until the server has answered, however long that takes. This one is
    registered under its owner's cancel flag before it connects and leaves the registry before it is
    destroyed; cancelStreamsOf (flag) from another thread ends its connect (a TLS handshake
    included) or read at the stream's next step, within a tenth of a second.
*/
class CancellableWebStream
{
public:
    struct Options
    {
        juce::String extraHeaders;
        int connectionTimeoutMs = 0; // 0: JUCE's default
        juce::String requestCommand; // empty: GET, or POST when the stream sends POST data
        bool followRedirects = true; // JUCE's: up to 5, to any address; false: a redirect is the answer
    };

    /** Prepares the request; nothing is sent before connect(). `usePost` sends the URL's parameters
        and POST data in the request body, as URL::ParameterHandling::inPostData does.
    */
    CancellableWebStream (const juce::URL& url, bool usePost, const Options& options, const std::atomic<bool>& cancelFlag);
    ~CancellableWebStream();

    /** Connects and waits for the answer's head. False when no answer came: no connection, a
        transfer error, or the flag was raised (before or during the wait).
    */
    bool connect();

    /** The answer's status as connect() found it; 0 before, or when it never connected. (Asking the
        stream itself would make it connect.)
    */
    int getStatusCode() const noexcept { return statusCode; }

    juce::WebInputStream& get() noexcept { return *stream; }

private:
    const std::atomic<bool>& cancelFlag;
    int statusCode = 0;
    std::unique_ptr<juce::WebInputStream> stream;
    LiveStreamGuard registration; // after the stream, so that it ends first

    JUCE_DECLARE_NON_COPYABLE (CancellableWebStream)
};
} // namespace vorn::streams
