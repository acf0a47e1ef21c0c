// One process that downloads one file into the audio cache, as a second host (or a Standalone beside
// a host) would: the cache tests start several at once, into one cache folder, to race them.
//
//     cache_download_process <url> <cache name>
//
// The cache folder is that of the inherited HOME and XDG folders; the download goes through
// downloadAndCache's own body. Prints the answer as JSON on one line (the file's path, or null) and
// exits with 0 once it came, 1 when none came within two minutes or the arguments were wrong.

#include "editor/CacheFunctions.h"
#include "tests/support/MessageLoop.h"

#include <iostream>
#include <optional>

int main (int argc, char** argv)
{
    if (argc != 3)
    {
        std::cerr << "usage: cache_download_process <url> <cache name>" << std::endl;
        return 1;
    }

    const juce::ScopedJuceInitialiser_GUI juce;
    std::optional<juce::var> answer;

    vorn::bridge::startOrJoinDownload (
        { juce::String (argv[1]), juce::String::fromUTF8 (argv[2]) },
        [&answer] (juce::var value)
        { answer = std::move (value); },
        nullptr);

    if (! vorn::test::runMessagesUntil ([&answer]
                                        { return answer.has_value(); },
                                        120000))
        return 1;

    std::cout << juce::JSON::toString (*answer, true) << std::endl;
    return 0;
}
