/*
 * Gives the tests a blocking TCP client and helpers that build requests and frames, read frames
 * back and count threads and descriptors. Socket set-up that fails throws, while reading and
 * waiting report failure through short strings or false, so a test can assert on them. Reads go
 * through WaitReadable first, which puts a time limit on a blocking socket. Handshake and
 * ReadServerFrame take exactly the bytes they need, so whatever follows stays in the socket for
 * the next call.
 */
#include "server/handshake.h"
#include "support.h"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <thread>

#include "server/net.h"
#include "support/frames.h"
#include "support/loopback.h"
#include "support/process.h"

namespace testsupport {

namespace {

int OpenSocket(int receiveBuffer) {
    int fd = testkit::OpenTcpSocket(receiveBuffer);
    if (fd == -1) throw std::runtime_error("socket");
    return fd;
}

void ConnectTo(int fd, std::uint16_t port) {
    if (!testkit::ConnectLoopback(fd, port)) throw std::runtime_error("connect");
}

int ConnectLoopback(std::uint16_t port, int receiveBuffer) {
    int fd = OpenSocket(receiveBuffer);
    // A Client constructor that throws never runs its destructor, so the descriptor has to be
    // closed here.
    try {
        ConnectTo(fd, port);
    } catch (...) {
        close(fd);
        throw;
    }
    return fd;
}

// A close or an error also makes the socket readable, so true means that recv will not block, not
// that data came. A signal restarts the wait with the full timeout.
bool WaitReadable(int fd, int timeoutMs) {
    pollfd p{fd, POLLIN, 0};
    int n;
    do {
        n = poll(&p, 1, timeoutMs);
    } while (n == -1 && errno == EINTR);
    return n > 0;
}

// A negative count would turn into a huge number if cast directly.
std::size_t Counted(int n) { return n < 0 ? 0 : static_cast<std::size_t>(n); }

}  // namespace

Client::Client(std::uint16_t port, int receiveBuffer) : fd_(ConnectLoopback(port, receiveBuffer)) {}

Client::Client(Unconnected) : fd_(OpenSocket(0)) {}

void Client::Connect(std::uint16_t port) { ConnectTo(fd_, port); }

Client::~Client() {
    if (fd_ != -1) close(fd_);
}

void Client::Send(std::string_view bytes) {
    // The server may have ended the connection: the test looks at that.
    (void)testkit::SendAll(fd_, bytes.data(), bytes.size());
}

// The timeout applies to each wait, not to the whole call, so a peer that trickles bytes can hold
// it longer.
std::string Client::Receive(std::size_t n, int timeoutMs) {
    std::string out;
    while (out.size() < n) {
        if (!WaitReadable(fd_, timeoutMs)) break;
        char buf[65536];
        // Never asks for more than is still missing: for n = 70000 the first recv asks for 65536
        // bytes and, if it gets them all, the second for 4464.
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
    return Receive(vantorra::HandshakeResponseSize);
}

void Client::Reset() {
    // Linger on with zero seconds makes close send a reset and discard unsent data.
    linger l{1, 0};
    setsockopt(fd_, SOL_SOCKET, SO_LINGER, &l, sizeof l);
    close(fd_);
    // Keeps the destructor from closing a number the system may have given to another descriptor
    // since.
    fd_ = -1;
}

void Client::ShutdownWrite() { shutdown(fd_, SHUT_WR); }

std::string Request(std::string_view keyLine) {
    std::string r =
        "GET /chat HTTP/1.1\r\n"
        "Host: 127.0.0.1\r\n"
        "Upgrade: websocket\r\n"
        "Connection: Upgrade\r\n";
    // The key line comes without its line end; the next literal supplies it.
    r += keyLine;
    r += "\r\nSec-WebSocket-Version: 13\r\n\r\n";
    return r;
}

std::string ClientFrame(std::uint8_t firstByte, std::string_view payload, bool masked) {
    static constexpr std::uint8_t kMask[4] = {0x37, 0xFA, 0x21, 0x3D};
    return testkit::ClientFrame(firstByte, payload, masked ? kMask : nullptr);
}

bool ReadServerFrame(Client& c, ServerFrame* frame, int timeoutMs) {
    std::string bytes = c.Receive(2, timeoutMs);
    testkit::ServerFrameHead head;
    const std::uint64_t anyLength = ~std::uint64_t{0};
    auto status = testkit::ParseServerFrameHead(bytes.data(), bytes.size(), anyLength, &head);
    // Two bytes are enough to tell the head's length. A 300-byte payload has a 4-byte head, so two
    // more are read and the head is parsed again.
    if (status == testkit::HeadStatus::kShort && bytes.size() == 2) {
        bytes += c.Receive(head.headBytes - 2, timeoutMs);
        status = testkit::ParseServerFrameHead(bytes.data(), bytes.size(), anyLength, &head);
    }
    if (status != testkit::HeadStatus::kWhole) return false;
    frame->firstByte = head.firstByte;
    frame->payload = c.Receive(static_cast<std::size_t>(head.payloadBytes), timeoutMs);
    // An empty payload passes, since Receive(0) returns at once. On a short one the frame keeps
    // the part that arrived.
    return frame->payload.size() == head.payloadBytes;
}

bool WaitUntil(const std::function<bool()>& pred, int timeoutMs) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    // The condition is tested before the deadline, so it is tried at least once, even with a
    // timeout of 0.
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
    return Counted(testkit::ThreadCount());
}

std::size_t CountDescriptors() { return Counted(testkit::DescriptorCount()); }

LoopbackPair MakeLoopbackPair() {
    // Port 0 lets the system pick a free one. The backlog lets connect finish before accept is
    // called, so one thread can make both ends.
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
