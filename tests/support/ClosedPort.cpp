#include "tests/support/ClosedPort.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <stdexcept>
#include <sys/socket.h>
#include <unistd.h>

namespace vorn::test
{
ClosedPort::ClosedPort()
{
    socketHandle = ::socket (AF_INET, SOCK_STREAM, 0);

    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl (INADDR_LOOPBACK);
    address.sin_port = 0;
    socklen_t length = sizeof (address);

    if (socketHandle < 0
        || ::bind (socketHandle, reinterpret_cast<sockaddr*> (&address), sizeof (address)) != 0
        || ::getsockname (socketHandle, reinterpret_cast<sockaddr*> (&address), &length) != 0)
    {
        if (socketHandle >= 0)
            ::close (socketHandle);

        throw std::runtime_error ("ClosedPort: cannot bind a port on 127.0.0.1");
    }

    boundPort = ntohs (address.sin_port);
}

ClosedPort::~ClosedPort()
{
    ::close (socketHandle);
}

std::string ClosedPort::url() const
{
    return "http://127.0.0.1:" + std::to_string (boundPort);
}
} // namespace vorn::test
