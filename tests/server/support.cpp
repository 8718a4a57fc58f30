#include "support.h"

#include <arpa/inet.h>
#include <dirent.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <thread>

#include "server/net.h"

namespace testsupport {

namespace {

int OpenSocket(int receiveBuffer) {
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd == -1) throw std::runtime_error("socket");
    if (receiveBuffer > 0) {
        setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &receiveBuffer, sizeof receiveBuffer);
    }
    int one = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    return fd;
}

void ConnectTo(int fd, std::uint16_t port) {
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(port);
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == -1) {
        throw std::runtime_error("connect");
    }
}

int ConnectLoopback(std::uint16_t port, int receiveBuffer) {
    int fd = OpenSocket(receiveBuffer);
    try {
        ConnectTo(fd, port);
    } catch (...) {
        close(fd);
        throw;
    }
    return fd;
}

bool WaitReadable(int fd, int timeoutMs) {
    pollfd p{fd, POLLIN, 0};
    int n;
    do {
        n = poll(&p, 1, timeoutMs);
    } while (n == -1 && errno == EINTR);
    return n > 0;
}

std::size_t CountEntries(const char* dir) {
    DIR* d = opendir(dir);
    if (d == nullptr) return 0;
    std::size_t n = 0;
    while (dirent* e = readdir(d)) {
        if (e->d_name[0] != '.') ++n;
    }
    closedir(d);
    return n;
}

}  // namespace

Client::Client(std::uint16_t port, int receiveBuffer) : fd_(ConnectLoopback(port, receiveBuffer)) {}

Client::Client(Unconnected) : fd_(OpenSocket(0)) {}

void Client::Connect(std::uint16_t port) { ConnectTo(fd_, port); }

Client::~Client() {
    if (fd_ != -1) close(fd_);
}

void Client::Send(std::string_view bytes) {
    std::size_t off = 0;
    while (off < bytes.size()) {
        ssize_t n = send(fd_, bytes.data() + off, bytes.size() - off, MSG_NOSIGNAL);
        if (n == -1 && errno == EINTR) continue;
        if (n <= 0) return;  // the server may have ended the connection: the test looks at that
        off += static_cast<std::size_t>(n);
    }
}

std::string Client::Receive(std::size_t n, int timeoutMs) {
    std::string out;
    while (out.size() < n) {
        if (!WaitReadable(fd_, timeoutMs)) break;
        char buf[65536];
        std::size_t want = n - out.size() < sizeof buf ? n - out.size() : sizeof buf;
        ssize_t got = recv(fd_, buf, want, 0);
        if (got == -1 && errno == EINTR) continue;
        if (got <= 0) break;
        out.append(buf, static_cast<std::size_t>(got));
    }
    return out;
}

bool Client::ReadToEnd(std::string* received, int timeoutMs) {
    for (;;) {
        if (!WaitReadable(fd_, timeoutMs)) return false;
        char buf[65536];
        ssize_t got = recv(fd_, buf, sizeof buf, 0);
        if (got == -1 && errno == EINTR) continue;
        if (got <= 0) return true;  // an orderly close or a reset: ended either way
        if (received != nullptr) received->append(buf, static_cast<std::size_t>(got));
    }
}

bool Client::Silent(int ms) { return !WaitReadable(fd_, ms); }

std::string Client::Handshake(std::string_view key) {
    Send(Request(std::string("Sec-WebSocket-Key: ") + std::string(key)));
    return Receive(129);
}

void Client::Reset() {
    linger l{1, 0};
    setsockopt(fd_, SOL_SOCKET, SO_LINGER, &l, sizeof l);
    close(fd_);
    fd_ = -1;
}

void Client::ShutdownWrite() { shutdown(fd_, SHUT_WR); }

std::string Request(std::string_view keyLine) {
    std::string r =
        "GET /chat HTTP/1.1\r\n"
        "Host: 127.0.0.1\r\n"
        "Upgrade: websocket\r\n"
        "Connection: Upgrade\r\n";
    r += keyLine;
    r += "\r\nSec-WebSocket-Version: 13\r\n\r\n";
    return r;
}

std::string ClientFrame(std::uint8_t firstByte, std::string_view payload, bool masked) {
    std::string f;
    f += static_cast<char>(firstByte);
    const std::uint8_t maskBit = masked ? 0x80 : 0x00;
    const std::uint64_t n = payload.size();
    if (n <= 125) {
        f += static_cast<char>(maskBit | n);
    } else if (n <= 0xFFFF) {
        f += static_cast<char>(maskBit | 126);
        f += static_cast<char>(n >> 8);
        f += static_cast<char>(n);
    } else {
        f += static_cast<char>(maskBit | 127);
        for (int s = 56; s >= 0; s -= 8) f += static_cast<char>(n >> s);
    }
    const std::uint8_t mask[4] = {0x37, 0xFA, 0x21, 0x3D};
    if (masked) f.append(reinterpret_cast<const char*>(mask), 4);
    for (std::size_t i = 0; i < payload.size(); ++i) {
        f += masked ? static_cast<char>(payload[i] ^ static_cast<char>(mask[i & 3])) : payload[i];
    }
    return f;
}

bool ReadServerFrame(Client& c, ServerFrame* frame, int timeoutMs) {
    std::string h = c.Receive(2, timeoutMs);
    if (h.size() != 2) return false;
    frame->firstByte = static_cast<std::uint8_t>(h[0]);
    std::uint64_t n = static_cast<std::uint8_t>(h[1]);
    if (n & 0x80) return false;  // servers never mask
    if (n == 126 || n == 127) {
        std::string ext = c.Receive(n == 126 ? 2 : 8, timeoutMs);
        if (ext.size() != (n == 126 ? 2u : 8u)) return false;
        n = 0;
        for (char b : ext) n = n << 8 | static_cast<std::uint8_t>(b);
    }
    frame->payload = c.Receive(static_cast<std::size_t>(n), timeoutMs);
    return frame->payload.size() == n;
}

bool WaitUntil(const std::function<bool()>& pred, int timeoutMs) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!pred()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

// A sanitizer's runtime may start a thread of its own with the first thread
// the process makes; one made and joined first keeps that out of the counts.
std::size_t CountThreads() {
    static const bool warmedUp = [] {
        std::thread([] {}).join();
        return true;
    }();
    (void)warmedUp;
    return CountEntries("/proc/self/task");
}

// The directory's own descriptor is counted too, the same in every reading.
std::size_t CountDescriptors() { return CountEntries("/proc/self/fd"); }

LoopbackPair MakeLoopbackPair() {
    int listener = vantorra::NetListen("127.0.0.1", 0, 1);
    if (listener == vantorra::kInvalidSocket) throw std::runtime_error("listen");
    LoopbackPair p;
    p.client = ConnectLoopback(vantorra::NetLocalPort(listener), 0);
    WaitReadable(listener, 5000);
    p.server = vantorra::NetAccept(listener);
    vantorra::NetClose(listener);
    if (p.server == vantorra::kInvalidSocket) throw std::runtime_error("accept");
    return p;
}

}  // namespace testsupport
