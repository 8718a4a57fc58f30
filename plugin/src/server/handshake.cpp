#include "server/handshake.h"

#include <cstdint>
#include <cstring>
#include <string>

#include "server/sha1_base64.h"

namespace vantorra {

namespace {

constexpr std::string_view kKeyHeader = "sec-websocket-key:";
constexpr std::string_view kResponseHead =
    "HTTP/1.1 101 Switching Protocols\r\n"
    "Upgrade: websocket\r\n"
    "Connection: Upgrade\r\n"
    "Sec-WebSocket-Accept: ";
constexpr std::string_view kResponseTail = "\r\n\r\n";
static_assert(kResponseHead.size() == 97, "the fixed part of the answer");
static_assert(kResponseHead.size() + Base64Of20Size + kResponseTail.size() == HandshakeResponseSize,
              "the answer's length");

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

char Lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + ('a' - 'A')) : c; }

// The first "\r\n" at or after from, or len.
std::size_t FindLineEnd(const char* data, std::size_t from, std::size_t len) {
    for (std::size_t i = from; i + 1 < len; ++i) {
        if (data[i] == '\r' && data[i + 1] == '\n') return i;
    }
    return len;
}

bool StartsWithKeyHeader(const char* line, std::size_t lineLen) {
    if (lineLen < kKeyHeader.size()) return false;
    for (std::size_t i = 0; i < kKeyHeader.size(); ++i) {
        if (Lower(line[i]) != kKeyHeader[i]) return false;
    }
    return true;
}

}  // namespace

HandshakeRequest ReadHandshakeRequest(const char* data, std::size_t len, std::size_t scanned) {
    HandshakeRequest r;
    // The end of the headers: the first "\r\n\r\n". A hint beyond len is
    // not trusted; three bytes before it may start the pattern.
    if (scanned > len) scanned = 0;
    std::size_t from = scanned >= 3 ? scanned - 3 : 0;
    std::size_t headEnd = 0;
    for (std::size_t i = from; i + 4 <= len && i + 4 <= MaxRequestBytes; ++i) {
        if (data[i] == '\r' && data[i + 1] == '\n' && data[i + 2] == '\r' && data[i + 3] == '\n') {
            headEnd = i + 4;
            break;
        }
    }
    if (headEnd == 0) {
        r.status = len >= MaxRequestBytes ? HandshakeStatus::Refused : HandshakeStatus::NeedMore;
        return r;
    }

    // Header lines are the lines after the request line. Every one of them
    // ends in "\r\n", the last one right before the blank line.
    r.status = HandshakeStatus::Refused;
    std::size_t line = FindLineEnd(data, 0, headEnd) + 2;
    while (line < headEnd - 2) {
        std::size_t lineEnd = FindLineEnd(data, line, headEnd);
        if (StartsWithKeyHeader(data + line, lineEnd - line)) {
            std::size_t b = line + kKeyHeader.size();
            std::size_t e = lineEnd;
            while (b < e && IsBlank(data[b])) ++b;
            while (e > b && IsBlank(data[e - 1])) --e;
            r.status = HandshakeStatus::Accepted;
            r.keyBegin = b;
            r.keyLength = e - b;
            r.end = headEnd;
            return r;
        }
        line = lineEnd + 2;
    }
    return r;
}

void BuildHandshakeResponse(std::string_view key, char (&out)[HandshakeResponseSize]) {
    std::string combined;
    combined.reserve(key.size() + WebSocketGuid.size());
    combined.append(key.data(), key.size());
    combined.append(WebSocketGuid.data(), WebSocketGuid.size());
    std::uint8_t digest[Sha1DigestSize];
    Sha1(combined.data(), combined.size(), digest);
    std::string accept = Base64Encode20(digest);

    char* o = out;
    std::memcpy(o, kResponseHead.data(), kResponseHead.size());
    o += kResponseHead.size();
    std::memcpy(o, accept.data(), Base64Of20Size);
    o += Base64Of20Size;
    std::memcpy(o, kResponseTail.data(), kResponseTail.size());
}

}  // namespace vantorra
