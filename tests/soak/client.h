// The clients of the soak: a loopback WebSocket client that can behave well or
// badly on purpose, and never waits without a time limit, so that a fault of
// the server shows as a failed check, not a hung test.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "support/frames.h"

namespace soak {

int ThreadCount();      // entries of /proc/self/task
int SettledThreadCount(int expected);  // see testkit::SettledThreadCount
// The count to come back to: taken after one thread has come and gone, since
// ThreadSanitizer starts a thread of its own with the process's first.
int ThreadBaseline();
int DescriptorCount();  // entries of /proc/self/fd
void RaiseDescriptorLimit();
std::int64_t NowMs();

// A server frame as the client sees it.
struct Frame {
    std::uint8_t opcode = 0;
    bool fin = false;
    std::string payload;
};

class Client {
public:
    Client() = default;
    ~Client();
    Client(const Client&) = delete;
    Client& operator=(const Client&) = delete;

    // Connects to 127.0.0.1:port; receiveBuffer > 0 sets SO_RCVBUF first, so
    // a reader that stops fills its window soon (or late).
    bool Connect(std::uint16_t port, int receiveBuffer = 0);
    bool SendRaw(const std::string& bytes);
    // A client frame, masked as clients must (or not, to break the rules).
    bool SendFrame(std::uint8_t opcode, const std::string& payload, bool masked = true,
                   bool fin = true);
    // Sends the request and waits for the 101; false on anything else.
    bool Handshake(int timeoutMs = 5000);
    // Waits for the 101 of a request sent some other way.
    bool AwaitResponse(int timeoutMs);

    // Reads what is there within timeoutMs and parses it into frames. False
    // once the connection has ended (orderly close or reset): ended() tells.
    bool Pump(int timeoutMs);
    // Takes exactly n bytes off the socket, parsing them; false when they do
    // not come within timeoutMs. Stops a reader inside a frame on purpose.
    bool ReadExactly(std::size_t n, int timeoutMs);
    // Waits for the peer to end the connection, reading everything; false
    // when it does not end within timeoutMs.
    bool WaitEnd(int timeoutMs);
    bool ended() const { return ended_; }
    bool reset() const { return reset_; }
    bool broken() const { return broken_; }  // a frame no server may send
    std::vector<Frame>& frames() { return frames_; }
    std::size_t partialBytes() const { return reader_.partialBytes(); }

    // True once the server's end of this connection has left ESTABLISHED
    // (shut down or gone), read from /proc/net/tcp without taking a byte
    // off the socket: how a reader that stopped learns it was dropped.
    bool ServerEnded(std::uint16_t serverPort) const;

    // Closes with SO_LINGER 0: the peer gets a reset, not a close.
    void Reset();
    void Close();
    int fd() const { return fd_; }

private:
    void Parse();
    int fd_ = -1;
    bool ended_ = false;
    bool reset_ = false;
    bool broken_ = false;
    // Past a mebibyte a length is garbage, not a frame still coming.
    testkit::ServerFrameReader reader_{1u << 20};
    std::vector<Frame> frames_;
};

// The transponder code of a telemetry message, -1 when it has none.
long Transponder(const std::string& message);

// What a reading client made of its stream: every text frame a whole
// telemetry message, their numbers consecutive, replies only between them.
struct Stream {
    long first = -1, last = -1;
    std::size_t messages = 0;
    std::vector<std::string> pongs;
    std::vector<std::string> closes;
    std::string error;  // empty when the stream is sound
};
Stream Examine(const std::vector<Frame>& frames, bool brokenBytes);

}  // namespace soak
