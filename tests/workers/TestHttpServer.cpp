#include "TestHttpServer.h"

TestHttpServer::TestHttpServer()
{
    // One request per connection: JUCE opens a new connection for every stream anyway, and the server
    // then stops without waiting for idle connections.
    server.set_keep_alive_max_count (1);
    server.set_logger ([this] (const httplib::Request& request, const httplib::Response&)
                       {
                           const std::lock_guard<std::mutex> lock (requestsMutex);
                           received.push_back (request.target); });
}

TestHttpServer::~TestHttpServer()
{
    server.stop();

    if (thread.joinable())
        thread.join();
}

void TestHttpServer::start()
{
    port = server.bind_to_any_port ("127.0.0.1");
    thread = std::thread ([this]
                          { server.listen_after_bind(); });
    while (! server.is_running())
        std::this_thread::sleep_for (std::chrono::milliseconds (1));
}

juce::String TestHttpServer::url (const juce::String& path) const
{
    return "http://127.0.0.1:" + juce::String (port) + path;
}

std::vector<std::string> TestHttpServer::requests() const
{
    const std::lock_guard<std::mutex> lock (requestsMutex);
    return received;
}
