#pragma once

#include <juce_events/juce_events.h>

#include <atomic>
#include <functional>
#include <memory>

/** Hands a whole file to the page: its answer is the object {path, name, size, base64}, in this order,
    with the file's bytes in standard Base64 (no line breaks).
*/
namespace vorn::bridge
{
/** Reads `file` on a detached thread of its own, counted in webViewProbesInFlight while it runs, and
    later calls `completion` on the message thread with the file answer (carrying `name` as given),
    or with null when the file cannot be read whole. Nothing is answered when `aliveFlag` has turned
    false by then: the editor, and with it the page that asked, is gone.

    Returns at once. When no thread can be started it answers null before returning, and the count
    is as it was. Message thread.
*/
void loadFileAsBase64Async (juce::File file,
                            juce::String name,
                            std::shared_ptr<std::atomic<bool>> aliveFlag,
                            std::function<void (juce::var)> completion);
} // namespace vorn::bridge
