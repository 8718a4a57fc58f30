#include "support/loopback.h"

#include <arpa/inet.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

namespace testkit {

sockaddr_in LoopbackAddress(std::uint16_t port) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return a;
}

int OpenTcpSocket(int receiveBuffer) {
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    if (receiveBuffer > 0) {
        // The results of both setsockopt calls are ignored, so a refused option still yields a
        // usable socket.
        setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &receiveBuffer, sizeof receiveBuffer);
    }
    const int one = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    return fd;
}

bool ConnectLoopback(int fd, std::uint16_t port) {
    const sockaddr_in a = LoopbackAddress(port);
    return connect(fd, reinterpret_cast<const sockaddr*>(&a), sizeof a) == 0;
}

bool SendAll(int fd, const char* p, std::size_t n) {
    while (n > 0) {
        const ssize_t k = send(fd, p, n, MSG_NOSIGNAL);
        if (k == -1 && errno == EINTR) continue;
        if (k <= 0) return false;
        // send may take part of the bytes; the next round continues after them.
        p += k;
        n -= static_cast<std::size_t>(k);
    }
    return true;
}

}  // namespace testkit
