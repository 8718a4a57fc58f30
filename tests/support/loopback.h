// The plain socket steps every test client takes on loopback.
#pragma once

#include <netinet/in.h>

#include <cstddef>
#include <cstdint>

namespace testkit {

sockaddr_in LoopbackAddress(std::uint16_t port);  // 127.0.0.1:port
// A TCP socket with TCP_NODELAY, and SO_RCVBUF when receiveBuffer > 0 (set
// before connecting, so that the window is made with it); -1 on failure.
int OpenTcpSocket(int receiveBuffer = 0);
bool ConnectLoopback(int fd, std::uint16_t port);
// Sends every byte, past EINTR and without SIGPIPE: the tests keep SIGPIPE's
// default action, so that a send of the plugin's that leaks it kills the
// run; ours must not. False when the connection ends first.
bool SendAll(int fd, const char* p, std::size_t n);

}  // namespace testkit
