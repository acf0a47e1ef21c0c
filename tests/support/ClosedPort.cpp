/*
 * Binds a loopback socket to a free port without listening, closes it when destroyed, and builds
 * an http URL from that port.
 */
#include "tests/support/ClosedPort.h"

#include "tests/support/LoopbackSocket.h"

#include <unistd.h>

namespace vorn::test
{
ClosedPort::ClosedPort()
{
    socketHandle = openLoopbackSocket ("ClosedPort", 0, boundPort);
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
