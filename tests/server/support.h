// A small blocking WebSocket client of the tests' own, and the counts of
// threads and descriptors that tell whether the server left anything behind.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace testsupport {

// One TCP connection to 127.0.0.1:port, blocking, closed by the destructor.
class Client {
public:
    explicit Client(std::uint16_t port, int receiveBuffer = 0);
    // Only the socket, for a test that must connect without making a
    // descriptor (Connect makes none).
    struct Unconnected {};
    explicit Client(Unconnected);
    void Connect(std::uint16_t port);
    ~Client();
    Client(const Client&) = delete;
    Client& operator=(const Client&) = delete;

    int fd() const { return fd_; }
    void Send(std::string_view bytes);
    // Up to n bytes, fewer when the connection ends or nothing comes for
    // timeoutMs.
    std::string Receive(std::size_t n, int timeoutMs = 5000);
    // Everything until the server ends the connection; false when it does
    // not end it within timeoutMs.
    bool ReadToEnd(std::string* received, int timeoutMs = 5000);
    // True when nothing at all arrives within ms (no byte, no close).
    bool Silent(int ms);
    // Sends the canonical request with this key; returns the answer's bytes.
    std::string Handshake(std::string_view key = "dGhlIHNhbXBsZSBub25jZQ==");
    // A reset instead of an orderly close: SO_LINGER 0, then close.
    void Reset();
    void ShutdownWrite();

private:
    int fd_ = -1;
};

std::string Request(std::string_view keyLine);

// A client-to-server frame: masked unless told otherwise.
std::string ClientFrame(std::uint8_t firstByte, std::string_view payload, bool masked = true);

struct ServerFrame {
    std::uint8_t firstByte = 0;
    std::string payload;
};
// Reads one whole server frame; false when it does not come whole or is
// none a server may send (masked, reserved bits set).
bool ReadServerFrame(Client& c, ServerFrame* frame, int timeoutMs = 5000);

// Polls until pred holds, for at most timeoutMs; true when it did.
bool WaitUntil(const std::function<bool()>& pred, int timeoutMs = 5000);

std::size_t CountThreads();
std::size_t CountDescriptors();

// Both ends of one loopback connection made without the server: server is
// the accepted end as the server's own layer makes it, client a blocking one.
struct LoopbackPair {
    int server = -1;
    int client = -1;
};
LoopbackPair MakeLoopbackPair();

}  // namespace testsupport
