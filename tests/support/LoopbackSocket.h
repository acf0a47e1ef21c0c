#pragma once

namespace vorn::test
{
/** A TCP socket bound to a free port on 127.0.0.1, listening with this backlog when it is above 0.
    Answers the socket and puts its port in `port`; throws std::runtime_error naming `owner` when
    that fails. The caller closes the socket.
*/
int openLoopbackSocket (const char* owner, int backlog, int& port);
} // namespace vorn::test
