#pragma once

#include <string>

namespace vorn::test
{
/** A port on 127.0.0.1 where nothing listens, for requests that must find no server: a connection
    to it is refused at once. The port stays bound (without listening) for the object's life, so no
    other program can start serving on it meanwhile.
*/
class ClosedPort
{
public:
    ClosedPort();
    ~ClosedPort();

    ClosedPort (const ClosedPort&) = delete;
    ClosedPort& operator= (const ClosedPort&) = delete;

    int port() const { return boundPort; }

    /** "http://127.0.0.1:<port>". */
    std::string url() const;

private:
    int socketHandle = -1;
    int boundPort = 0;
};
} // namespace vorn::test
