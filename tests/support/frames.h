// The frames a test client writes and reads. Servers never mask and this one
// never sets a reserved bit, so a header with either is bytes no server sends.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace testkit {

// A client-to-server frame with this first byte (FIN, opcode); masked with
// these four bytes, or unmasked when mask is null, to break the rules.
std::string ClientFrame(std::uint8_t firstByte, std::string_view payload,
                        const std::uint8_t* mask);

struct ServerFrameHead {
    std::uint8_t firstByte = 0;
    std::size_t headBytes = 2;  // known once the first two bytes are
    std::uint64_t payloadBytes = 0;
};
enum class HeadStatus { kWhole, kShort, kBroken };
// Reads the header of a server frame from the n bytes at p. kShort when more
// bytes are needed (head->headBytes says how many once two are there);
// kBroken on a mask bit, a reserved bit or a payload over maxPayload.
HeadStatus ParseServerFrameHead(const char* p, std::size_t n, std::uint64_t maxPayload,
                                ServerFrameHead* head);

// The server's frames out of a stream of received bytes, taken in any pieces.
class ServerFrameReader {
public:
    explicit ServerFrameReader(std::uint64_t maxPayload) : maxPayload_(maxPayload) {}
    void Append(const char* p, std::size_t n);
    // The next whole frame; its payload points into the reader and holds
    // until the next Append. False when none is whole yet, or once broken.
    bool Next(std::uint8_t* firstByte, std::string_view* payload);
    bool broken() const { return broken_; }
    // Bytes of a frame begun but not whole yet.
    std::size_t partialBytes() const { return bytes_.size() - at_; }

private:
    std::uint64_t maxPayload_;
    std::string bytes_;
    std::size_t at_ = 0;
    bool broken_ = false;
};

}  // namespace testkit
