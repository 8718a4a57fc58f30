#include "client.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <thread>

#include "support/frames.h"
#include "support/loopback.h"
#include "support/process.h"

namespace soak {

namespace {

constexpr char kRequest[] =
    "GET / HTTP/1.1\r\nHost: 127.0.0.1:49100\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
    "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\n\r\n";
// Fixed because the key in kRequest is fixed: the accept value is derived from that key, so the
// two must change together.
constexpr char kAccept[] = "Sec-WebSocket-Accept: s3pPLMBiTxaQ9kYGzzhZRbK+xOo=\r\n";

}  // namespace

int ThreadCount() { return testkit::ThreadCount(); }
int SettledThreadCount(int expected) { return testkit::SettledThreadCount(expected); }
int ThreadBaseline() {
    std::thread([] {}).join();
    return ThreadCount();
}

int DescriptorCount() { return testkit::DescriptorCount(); }

void RaiseDescriptorLimit() { testkit::RaiseDescriptorLimit(); }

// The steady clock keeps the deadlines built on this right when the wall clock is set.
std::int64_t NowMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

Client::~Client() { Close(); }

bool Client::Connect(std::uint16_t port, int receiveBuffer) {
    fd_ = testkit::OpenTcpSocket(receiveBuffer);
    if (fd_ < 0) return false;
    if (!testkit::ConnectLoopback(fd_, port)) {
        Close();
        return false;
    }
    return true;
}

bool Client::SendRaw(const std::string& bytes) {
    return testkit::SendAll(fd_, bytes.data(), bytes.size());
}

bool Client::SendFrame(std::uint8_t opcode, const std::string& payload, bool masked, bool fin) {
    // One generator per thread, so clients on different threads share no random state.
    static thread_local std::mt19937 rng(std::random_device{}());
    // The FIN bit sits above the opcode: a whole text frame (0x1) starts with 0x81, an unfinished
    // one with 0x01.
    const std::uint8_t firstByte = static_cast<std::uint8_t>((fin ? 0x80 : 0) | opcode);
    if (!masked) return SendRaw(testkit::ClientFrame(firstByte, payload, nullptr));
    const auto key = static_cast<std::uint32_t>(rng());
    std::uint8_t mask[4];
    std::memcpy(mask, &key, 4);
    return SendRaw(testkit::ClientFrame(firstByte, payload, mask));
}

bool Client::Handshake(int timeoutMs) { return SendRaw(kRequest) && AwaitResponse(timeoutMs); }

bool Client::AwaitResponse(int timeoutMs) {
    const std::int64_t deadline = NowMs() + timeoutMs;
    std::string got;
    char buf[512];
    while (got.find("\r\n\r\n") == std::string::npos) {
        const int left = static_cast<int>(deadline - NowMs());
        if (left <= 0) return false;
        pollfd p{fd_, POLLIN, 0};
        if (poll(&p, 1, left) != 1) return false;
        const ssize_t k = recv(fd_, buf, sizeof buf, 0);
        if (k <= 0) return false;
        got.append(buf, static_cast<std::size_t>(k));
    }
    const std::size_t end = got.find("\r\n\r\n") + 4;
    if (got.compare(0, 13, "HTTP/1.1 101 ") != 0 || got.find("\r\nServer: VantorraBridge/") == std::string::npos ||
        got.find(kAccept) == std::string::npos)
        return false;
    reader_.Append(got.data() + end, got.size() - end);  // a frame may have come with it
    Parse();
    return true;
}

bool Client::Pump(int timeoutMs) {
    if (ended_) return false;
    pollfd p{fd_, POLLIN, 0};
    const int r = poll(&p, 1, timeoutMs);
    // A timeout is not an end: true here means only that no end has been seen.
    if (r <= 0) return true;
    char buf[16384];
    for (;;) {
        const ssize_t k = recv(fd_, buf, sizeof buf, MSG_DONTWAIT);
        if (k > 0) {
            reader_.Append(buf, static_cast<std::size_t>(k));
            // A short read means the socket was drained for now; a full buffer may have left more,
            // and MSG_DONTWAIT keeps that further recv from blocking.
            if (static_cast<std::size_t>(k) < sizeof buf) break;
            continue;
        }
        if (k < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
        if (k < 0 && errno == EINTR) continue;
        ended_ = true;
        // An orderly close gives 0, an error such as a reset gives -1.
        reset_ = k < 0;
        break;
    }
    // Runs even after an end, so frames that arrived just before it are kept.
    Parse();
    return !ended_;
}

bool Client::ReadExactly(std::size_t n, int timeoutMs) {
    const std::int64_t deadline = NowMs() + timeoutMs;
    char buf[4096];
    while (n > 0) {
        const int left = static_cast<int>(deadline - NowMs());
        if (left <= 0) return false;
        pollfd p{fd_, POLLIN, 0};
        if (poll(&p, 1, left) != 1) return false;
        // Capped at n, so the bytes beyond it stay in the kernel's buffer and go on filling the
        // receive window.
        const ssize_t k = recv(fd_, buf, n < sizeof buf ? n : sizeof buf, 0);
        if (k <= 0) {
            ended_ = true;
            return false;
        }
        reader_.Append(buf, static_cast<std::size_t>(k));
        n -= static_cast<std::size_t>(k);
    }
    Parse();
    return true;
}

bool Client::WaitEnd(int timeoutMs) {
    const std::int64_t deadline = NowMs() + timeoutMs;
    while (!ended_) {
        const int left = static_cast<int>(deadline - NowMs());
        if (left <= 0) return false;
        // Pump returns as soon as some data came, so the loop goes by ended_ and the time left.
        Pump(left);
    }
    return true;
}

void Client::Parse() {
    std::uint8_t firstByte = 0;
    std::string_view payload;
    while (reader_.Next(&firstByte, &payload)) {
        Frame f;
        f.opcode = firstByte & 0x0F;
        f.fin = (firstByte & 0x80) != 0;
        // Copied, so the frame does not depend on the reader's buffer once Next is called again.
        f.payload.assign(payload.data(), payload.size());
        frames_.push_back(std::move(f));
    }
    broken_ = reader_.broken();
}

bool Client::ServerEnded(std::uint16_t serverPort) const {
    sockaddr_in me{};
    socklen_t len = sizeof me;
    if (getsockname(fd_, reinterpret_cast<sockaddr*>(&me), &len) != 0) return false;
    const unsigned mine = ntohs(me.sin_port);
    FILE* f = std::fopen("/proc/net/tcp", "r");
    if (f == nullptr) return false;
    char line[512];
    bool found = false, established = false;
    while (std::fgets(line, sizeof line, f) != nullptr) {
        unsigned localAddr, localPort, remoteAddr, remotePort, state;
        // Ports are in hex here: 49100 reads BFCC. The heading line does not match and is skipped.
        if (std::sscanf(line, " %*u: %x:%x %x:%x %x", &localAddr, &localPort, &remoteAddr,
                        &remotePort, &state) != 5)
            continue;
        // Both ends are on this machine, so each has its own row; the server's has its port as the
        // local one.
        if (localPort == serverPort && remotePort == mine) {
            found = true;
            established = state == 0x01;
            break;
        }
    }
    std::fclose(f);
    // No row at all counts as ended, since the kernel has already dropped that side.
    return !found || !established;
}

void Client::Reset() {
    if (fd_ < 0) return;
    const linger l{1, 0};
    setsockopt(fd_, SOL_SOCKET, SO_LINGER, &l, sizeof l);
    close(fd_);
    // Makes a second Reset or Close, the destructor's included, do nothing.
    fd_ = -1;
}

void Client::Close() {
    if (fd_ < 0) return;
    // When the server ended the connection first, its side would wait in
    // TIME_WAIT for a minute on port 49100, and a later test that binds the
    // port without SO_REUSEADDR would find it taken. A reset ends it now.
    if (ended_) {
        Reset();
        return;
    }
    close(fd_);
    fd_ = -1;
}

long Transponder(const std::string& message) {
    static constexpr char kKey[] = "\"transponder\":";
    const std::size_t at = message.find(kKey);
    if (at == std::string::npos) return -1;
    // Less 1 for the terminating null, so parsing starts right after the colon and stops at the
    // first non-digit: "transponder":12, gives 12.
    return std::strtol(message.c_str() + at + sizeof kKey - 1, nullptr, 10);
}

Stream Examine(const std::vector<Frame>& frames, bool brokenBytes) {
    Stream s;
    if (brokenBytes) s.error = "bytes that are no server frame";
    for (const Frame& f : frames) {
        // Only the first fault is reported. With broken bytes no frame is examined, and the counts
        // stay at zero.
        if (!s.error.empty()) break;
        if (!s.closes.empty()) {
            s.error = "a frame after the server's Close";
        } else if (!f.fin) {
            s.error = "a fragmented frame";
        } else if (f.opcode == 0x1) {
            const std::string& m = f.payload;
            // The prefix is 17 characters long. An empty payload already fails the compare, so
            // back() is not reached on it.
            if (m.compare(0, 17, "{\"aircraft_icao\":") != 0 || m.back() != '}') {
                s.error = "a text frame that is not one whole message: " + m.substr(0, 60);
                break;
            }
            const long t = Transponder(m);
            if (t < 0) {
                // Any first number is accepted; after that each must be one higher. Numbers 1, 2,
                // 4 give "message 4 after 2", and the 4 is still counted, leaving messages at 3.
                s.error = "a message without its transponder";
            } else if (s.last >= 0 && t != s.last + 1) {
                s.error = "message " + std::to_string(t) + " after " + std::to_string(s.last);
            }
            if (s.first < 0) s.first = t;
            s.last = t;
            ++s.messages;
        } else if (f.opcode == 0xA) {
            s.pongs.push_back(f.payload);
        } else if (f.opcode == 0x8) {
            s.closes.push_back(f.payload);
        } else {
            // Pings and binary frames end up here too.
            s.error = "an unexpected opcode " + std::to_string(f.opcode);
        }
    }
    return s;
}

}  // namespace soak
