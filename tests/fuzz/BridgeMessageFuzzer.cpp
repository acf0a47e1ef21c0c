// libFuzzer target: feeds arbitrary text to the web bridge's reader of the messages that the page
// posts for its calls, as a page (or a script running in it) could write them. Nothing may crash,
// hang or overflow the stack; a text that the JSON reader takes is read exactly as the JSON reader
// reads it, and a call that had to be mended still has its arguments as an array.

#include "tests/fuzz/FuzzRule.h"

#include <juce_gui_extra/juce_gui_extra.h>

using vorn::fuzz::check;

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size);

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    // The web view hands the message over as UTF-8 text.
    const auto text = juce::String::fromUTF8 (reinterpret_cast<const char*> (data), (int) size);
    const auto message = juce::detail::WebBridgeMessage::parse (text);
    const auto asTheReaderReadsIt = juce::JSON::fromString (text);

    if (! asTheReaderReadsIt.isVoid())
        check (juce::JSON::toString (message, true) == juce::JSON::toString (asTheReaderReadsIt, true),
               "a text the JSON reader takes is read as the reader reads it");
    else if (const auto& params = message["payload"]["params"]; ! params.isVoid())
        check (params.isArray(), "the arguments of a mended call are an array");

    return 0;
}
