/*
 * Builds the frames a test client sends and takes apart the ones it receives. ClientFrame writes
 * one complete frame into a string. In the other direction, received pieces go through Append into
 * bytes_, and Next calls ParseServerFrameHead at offset at_ and moves at_ past each frame it hands
 * out. A broken header stops the reader for good, since the next frame's start is then unknown.
 */
#include "support/frames.h"

namespace testkit {

std::string ClientFrame(std::uint8_t firstByte, std::string_view payload,
                        const std::uint8_t* mask) {
    std::string f;
    f += static_cast<char>(firstByte);
    const std::uint8_t maskBit = mask != nullptr ? 0x80 : 0x00;
    const std::uint64_t n = payload.size();
    if (n <= 125) {
        f += static_cast<char>(maskBit | n);
    } else if (n <= 0xFFFF) {
        f += static_cast<char>(maskBit | 126);
        // The length goes out high byte first and each cast keeps the low eight bits: 300 becomes
        // 0x01, 0x2C.
        f += static_cast<char>(n >> 8);
        f += static_cast<char>(n);
    } else {
        f += static_cast<char>(maskBit | 127);
        for (int s = 56; s >= 0; s -= 8) f += static_cast<char>(n >> s);
    }
    if (mask == nullptr) return f.append(payload);
    f.append(reinterpret_cast<const char*>(mask), 4);
    for (std::size_t i = 0; i < payload.size(); ++i) {
        f += static_cast<char>(payload[i] ^ static_cast<char>(mask[i & 3]));
    }
    return f;
}

HeadStatus ParseServerFrameHead(const char* p, std::size_t n, std::uint64_t maxPayload,
                                ServerFrameHead* head) {
    if (n < 2) return HeadStatus::kShort;
    const auto* h = reinterpret_cast<const unsigned char*>(p);
    if ((h[0] & 0x70) != 0 || (h[1] & 0x80) != 0) return HeadStatus::kBroken;
    head->firstByte = h[0];
    std::uint64_t len = h[1] & 0x7F;
    head->headBytes = len == 126 ? 4 : len == 127 ? 10 : 2;
    if (n < head->headBytes) return HeadStatus::kShort;
    if (len >= 126) {
        len = 0;
        // Bytes 0x01, 0x2C give 1 << 8 | 0x2C = 300.
        for (std::size_t i = 2; i < head->headBytes; ++i) len = len << 8 | h[i];
    }
    // Checked before any payload arrives, so an oversized frame breaks the stream at once instead
    // of waiting for its bytes.
    if (len > maxPayload) return HeadStatus::kBroken;
    head->payloadBytes = len;
    return HeadStatus::kWhole;
}

void ServerFrameReader::Append(const char* p, std::size_t n) {
    bytes_.erase(0, at_);
    at_ = 0;
    bytes_.append(p, n);
}

bool ServerFrameReader::Next(std::uint8_t* firstByte, std::string_view* payload) {
    if (broken_) return false;
    ServerFrameHead head;
    const std::size_t left = bytes_.size() - at_;
    switch (ParseServerFrameHead(bytes_.data() + at_, left, maxPayload_, &head)) {
    case HeadStatus::kShort: return false;
    case HeadStatus::kBroken: broken_ = true; return false;
    case HeadStatus::kWhole: break;
    }
    // The subtraction cannot wrap: kWhole means at least headBytes are there. at_ stays put, so
    // the header is parsed again after the next Append.
    if (left - head.headBytes < head.payloadBytes) return false;
    const auto len = static_cast<std::size_t>(head.payloadBytes);
    *firstByte = head.firstByte;
    *payload = std::string_view(bytes_).substr(at_ + head.headBytes, len);
    at_ += head.headBytes + len;
    return true;
}

}  // namespace testkit
