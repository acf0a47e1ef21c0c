// brindlewave-devserver: the test web UI and a fake generation service on a loopback port.
//
//   brindlewave-devserver [--port N] [--url-file FILE] [--standalone-home DIR]
//
// --port N              listen on N (default: any free port)
// --url-file FILE       write the base URL into FILE once listening
// --standalone-home DIR point the state that the Standalone restores when HOME is DIR at this
//                       server (its sign-in then goes to the fake service); the rest of it stays.
//                       The sign-in saved there (demo/demo unless one is) is bound to this server.
// Runs until interrupted (SIGINT or SIGTERM).

#include "DemoSignIn.h"
#include "DevServer.h"
#include "StandaloneState.h"

#include <csignal>
#include <iostream>

namespace
{
int usage()
{
    std::cerr << "usage: brindlewave-devserver [--port N] [--url-file FILE] [--standalone-home DIR]\n";
    return 2;
}
} // namespace

int main (int argc, char** argv)
{
    int port = 0;
    juce::File urlFile, standaloneHome;

    for (int i = 1; i < argc; ++i)
    {
        const juce::String arg (argv[i]);

        if (i + 1 >= argc)
            return usage();

        const juce::String value (argv[++i]);

        if (arg == "--port")
            port = value.getIntValue();
        else if (arg == "--url-file")
            urlFile = juce::File::getCurrentWorkingDirectory().getChildFile (value);
        else if (arg == "--standalone-home")
            standaloneHome = juce::File::getCurrentWorkingDirectory().getChildFile (value);
        else
            return usage();
    }

    // Block the stop signals before any thread starts, so that only sigwait below receives them.
    sigset_t stopSignals;
    sigemptyset (&stopSignals);
    sigaddset (&stopSignals, SIGINT);
    sigaddset (&stopSignals, SIGTERM);
    pthread_sigmask (SIG_BLOCK, &stopSignals, nullptr);

    const juce::ScopedJuceInitialiser_GUI juce;

    DevServer server;

    if (! server.start (port))
    {
        std::cerr << "devserver: could not listen on 127.0.0.1:" << port << "\n";
        return 1;
    }

    const auto baseUrl = server.getBaseUrl();

    if (standaloneHome != juce::File()
        && ! (vorn::devserver::pointStandaloneStateAt (vorn::devserver::standaloneSettingsFile (standaloneHome), baseUrl)
              && vorn::devserver::seedDemoSignIn (standaloneHome, baseUrl)))
    {
        std::cerr << "devserver: could not write the Standalone state and sign-in below " << standaloneHome.getFullPathName() << "\n";
        return 1;
    }

    if (urlFile != juce::File() && ! urlFile.replaceWithText (baseUrl + "\n", false, false, "\n"))
    {
        std::cerr << "devserver: could not write " << urlFile.getFullPathName() << "\n";
        return 1;
    }

    std::cout << "devserver: test web UI and fake service at " << baseUrl << std::endl;

    int received = 0;
    sigwait (&stopSignals, &received);

    server.stop();
    return 0;
}
