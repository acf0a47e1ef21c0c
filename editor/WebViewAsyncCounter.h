#pragma once

#include "editor/WebViewCounters.h"

#include <memory>

/** Counts one posted answer or continuation in webViewAsyncCallsInFlight for as long as it exists.

    Create it only through make(), and let the job carry the shared pointer: every copy of the job
    then shares one token, and the count falls exactly once, when the last copy is gone (after it
    ran, or when it was discarded unrun).
*/
class WebViewAsyncCounter
{
public:
    static std::shared_ptr<WebViewAsyncCounter> make() { return std::shared_ptr<WebViewAsyncCounter> (new WebViewAsyncCounter()); }

    ~WebViewAsyncCounter() { vorn::editor::webViewAsyncCallsInFlight().fetch_sub (1); }

    WebViewAsyncCounter (const WebViewAsyncCounter&) = delete;
    WebViewAsyncCounter& operator= (const WebViewAsyncCounter&) = delete;

private:
    WebViewAsyncCounter() { vorn::editor::webViewAsyncCallsInFlight().fetch_add (1); }
};
