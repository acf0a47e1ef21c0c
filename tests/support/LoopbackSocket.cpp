#include "tests/support/LoopbackSocket.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <stdexcept>
#include <string>
#include <sys/socket.h>
#include <unistd.h>

namespace vorn::test
{
int openLoopbackSocket (const char* owner, int backlog, int& port)
{
    const auto handle = ::socket (AF_INET, SOCK_STREAM, 0);

    // Value-initialisation leaves sin_port zero, so bind asks the system for a free port.
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl (INADDR_LOOPBACK);
    socklen_t length = sizeof (address);

    // Any failing step closes the socket and throws. A backlog of 0 leaves the socket bound but
    // not listening.
    if (handle < 0
        || ::bind (handle, reinterpret_cast<sockaddr*> (&address), sizeof (address)) != 0
        || (backlog > 0 && ::listen (handle, backlog) != 0)
        || ::getsockname (handle, reinterpret_cast<sockaddr*> (&address), &length) != 0)
    {
        if (handle >= 0)
            ::close (handle);

        throw std::runtime_error (std::string (owner) + ": cannot open a socket on 127.0.0.1");
    }

    // getsockname has filled address with the chosen port, in network byte order.
    port = ntohs (address.sin_port);
    return handle;
}
} // namespace vorn::test
