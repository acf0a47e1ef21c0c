#pragma once

#include <httplib.h>
#include <juce_core/juce_core.h>

#include <mutex>
#include <thread>
#include <vector>

/** A real HTTP server on 127.0.0.1 at a free port, run on a thread of its own. Register the routes on
    routes() first, then call start().
*/
class TestHttpServer
{
public:
    TestHttpServer();
    ~TestHttpServer();

    httplib::Server& routes() { return server; }

    void start();

    /** "http://127.0.0.1:<port>" followed by `path`. */
    juce::String url (const juce::String& path = {}) const;

    /** Every request target (path and query) received so far, in order. */
    std::vector<std::string> requests() const;

private:
    httplib::Server server;
    std::thread thread;
    int port = 0;
    mutable std::mutex requestsMutex;
    std::vector<std::string> received;
};
