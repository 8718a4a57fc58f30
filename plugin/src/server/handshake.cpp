#include "server/handshake.h"

#include <cstdint>
#include <cstring>
#include <string>

#include "server/sha1_base64.h"
#include "version.h"

namespace vantorra {

namespace {

// The three names are in lower case because StartsWith lowers only the request's side. The colon
// is part of each, so "Upgrade-Insecure-Requests:" does not pass for "upgrade:".
constexpr std::string_view kKeyHeader = "sec-websocket-key:";
constexpr std::string_view kUpgradeHeader = "upgrade:";
constexpr std::string_view kVersionHeader = "sec-websocket-version:";

// Plain text, so that curl, a browser's address bar and a log show it as is.
// Every answer names the plugin and its version (VANTORRA_SERVER_HEADER), so
// that a client, or a person with curl, can tell which plugin answers.
constexpr std::string_view kBadRequest =
    "HTTP/1.1 400 Bad Request\r\n"
    VANTORRA_SERVER_HEADER
    "Content-Type: text/plain; charset=utf-8\r\n"
    "Content-Length: 271\r\n"
    "Connection: close\r\n"
    "\r\n"
    "This is the Vantorra ACARS Bridge, the X-Plane plugin's WebSocket endpoint\n"
    "(ws://localhost:49100) for ACARS clients; it serves no web pages.\n"
    "To watch its data, open monitor.html from the plugin's folder in a browser:\n"
    "X-Plane/Resources/plugins/VantorraBridge/monitor.html\n";
constexpr std::string_view kUpgradeRequired =
    "HTTP/1.1 426 Upgrade Required\r\n"
    VANTORRA_SERVER_HEADER
    "Sec-WebSocket-Version: 13\r\n"
    "Upgrade: websocket\r\n"
    "Content-Type: text/plain; charset=utf-8\r\n"
    "Content-Length: 75\r\n"
    "Connection: close\r\n"
    "\r\n"
    "This WebSocket endpoint speaks version 13 of the protocol (RFC 6455) only.\n";
// What a connection past the bound gets when the accept thread has no
// answer of its own to spare for it: fixed bytes, sent once without reading
// the request. Retry-After for clients that honour it; the CORS header so
// that the monitor page, opened from disk, may read the status and tell a
// full plugin from a missing one, which a failed WebSocket cannot tell it.
constexpr std::string_view kUnavailable =
    "HTTP/1.1 503 Service Unavailable\r\n"
    VANTORRA_SERVER_HEADER
    "Retry-After: 5\r\n"
    "Access-Control-Allow-Origin: *\r\n"
    "Content-Type: text/plain; charset=utf-8\r\n"
    "Content-Length: 124\r\n"
    "Connection: close\r\n"
    "\r\n"
    "The Vantorra ACARS Bridge is full: 64 programs are connected to it, the most\n"
    "it serves at once. Try again in a few seconds.\n";
constexpr std::string_view kResponseHead =
    "HTTP/1.1 101 Switching Protocols\r\n"
    "Upgrade: websocket\r\n"
    "Connection: Upgrade\r\n"
    "Sec-WebSocket-Accept: ";
// After the accept value, so that it stays at its offset of 97.
constexpr std::string_view kResponseTail = "\r\n" VANTORRA_SERVER_HEADER "\r\n";
// BuildHandshakeResponse copies without bounds checks and relies on these sums: 97 + 28 + 4 = 129.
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

bool StartsWith(const char* line, std::size_t lineLen, std::string_view lowerName) {
    if (lineLen < lowerName.size()) return false;
    for (std::size_t i = 0; i < lowerName.size(); ++i) {
        if (Lower(line[i]) != lowerName[i]) return false;
    }
    return true;
}

// A header's value without the blanks around it: [b, e).
void TrimValue(const char* data, std::size_t& b, std::size_t& e) {
    while (b < e && IsBlank(data[b])) ++b;
    while (e > b && IsBlank(data[e - 1])) --e;
}

bool EqualsIgnoringCase(const char* s, std::size_t len, std::string_view lower) {
    if (len != lower.size()) return false;
    for (std::size_t i = 0; i < len; ++i) {
        if (Lower(s[i]) != lower[i]) return false;
    }
    return true;
}

// An Upgrade value is a comma-separated list of protocols.
bool NamesWebSocket(const char* data, std::size_t b, std::size_t e) {
    // "h2c, WebSocket" gives "h2c" first, then " WebSocket", which matches once trimmed and
    // lowered. After the last entry b becomes e + 1, which ends the loop.
    while (b < e) {
        std::size_t comma = b;
        while (comma < e && data[comma] != ',') ++comma;
        std::size_t tb = b, te = comma;
        TrimValue(data, tb, te);
        if (EqualsIgnoringCase(data + tb, te - tb, "websocket")) return true;
        b = comma + 1;
    }
    return false;
}

}  // namespace

HandshakeRequest ReadHandshakeRequest(const char* data, std::size_t len, std::size_t scanned) {
    HandshakeRequest r;
    // The end of the headers: the first "\r\n\r\n". A hint beyond len is
    // not trusted; three bytes before it may start the pattern.
    if (scanned > len) scanned = 0;
    // With 100 bytes already searched the scan resumes at 97, since bytes 97 to 99 may hold
    // "\r\n\r" and byte 100 the last "\n".
    std::size_t from = scanned >= 3 ? scanned - 3 : 0;
    std::size_t headEnd = 0;
    // The second bound lets the blank line end exactly at MaxRequestBytes but not beyond it, even
    // if len is larger.
    for (std::size_t i = from; i + 4 <= len && i + 4 <= MaxRequestBytes; ++i) {
        if (data[i] == '\r' && data[i + 1] == '\n' && data[i + 2] == '\r' && data[i + 3] == '\n') {
            headEnd = i + 4;
            break;
        }
    }
    // Zero can stand for "not found" because a match sets headEnd to at least 4.
    if (headEnd == 0) {
        r.status = len >= MaxRequestBytes ? HandshakeStatus::Refused : HandshakeStatus::NeedMore;
        return r;
    }
    r.end = headEnd;

    // The request line: method, target, version, each after one space.
    const std::size_t lineEnd0 = FindLineEnd(data, 0, headEnd);
    std::size_t sp = 0;
    while (sp < lineEnd0 && data[sp] != ' ') ++sp;
    // The method is compared with its case, so "get" is turned down.
    const bool get = sp == 3 && std::memcmp(data, "GET", 3) == 0;
    // For "GET /extended HTTP/1.1" sp is 3, the target begins at 4 and its length is 9. Without a
    // space the target stays empty.
    if (sp < lineEnd0) {
        std::size_t t = sp + 1, te = t;
        while (te < lineEnd0 && data[te] != ' ') ++te;
        r.targetBegin = t;
        r.targetLength = te - t;
    }

    // Header lines are the lines after the request line. Every one of them
    // ends in "\r\n", the last one right before the blank line.
    bool upgrade = false, keyFound = false, versionWrong = false, versionSeen = false;
    std::size_t line = lineEnd0 + 2;
    // The last two bytes are the blank line itself. With no headers at all, line already equals
    // headEnd - 2 and the loop is skipped.
    while (line < headEnd - 2) {
        std::size_t lineEnd = FindLineEnd(data, line, headEnd);
        const std::size_t lineLen = lineEnd - line;
        if (!keyFound && StartsWith(data + line, lineLen, kKeyHeader)) {
            std::size_t b = line + kKeyHeader.size(), e = lineEnd;
            TrimValue(data, b, e);
            keyFound = true;
            r.keyBegin = b;
            r.keyLength = e - b;
        } else if (StartsWith(data + line, lineLen, kUpgradeHeader)) {
            // Several Upgrade lines add up: one that names websocket is enough, whatever the
            // others say.
            upgrade = upgrade || NamesWebSocket(data, line + kUpgradeHeader.size(), lineEnd);
        } else if (!versionSeen && StartsWith(data + line, lineLen, kVersionHeader)) {
            std::size_t b = line + kVersionHeader.size(), e = lineEnd;
            TrimValue(data, b, e);
            versionSeen = true;
            // Only the first version line counts, and an empty value is wrong. With no such line
            // versionWrong stays false and the request may pass.
            versionWrong = !(e - b == 2 && data[b] == '1' && data[b + 1] == '3');
        }
        line = lineEnd + 2;
    }
    // The order decides the answer: a POST with a wrong version gets 400, while a GET upgrade with
    // a wrong version and no key gets 426.
    if (!get || !upgrade) {
        r.status = HandshakeStatus::NotWebSocket;
    } else if (versionWrong) {
        r.status = HandshakeStatus::WrongVersion;
    } else if (!keyFound) {
        r.status = HandshakeStatus::NotWebSocket;
    } else {
        r.status = HandshakeStatus::Accepted;
    }
    // The target and end stay set on a refusal; only the key's offsets are cleared.
    if (r.status != HandshakeStatus::Accepted) r.keyBegin = r.keyLength = 0;
    return r;
}

std::string_view RefusalResponse(HandshakeStatus status) {
    if (status == HandshakeStatus::NotWebSocket) return kBadRequest;
    if (status == HandshakeStatus::WrongVersion) return kUpgradeRequired;
    return {};
}

std::string_view UnavailableResponse() { return kUnavailable; }

void BuildHandshakeResponse(std::string_view key, char (&out)[HandshakeResponseSize]) {
    std::string combined;
    combined.reserve(key.size() + WebSocketGuid.size());
    // The key is hashed as the text it was sent as, not decoded: 24 characters and the 36 of the
    // GUID make 60 bytes.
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
    // This fills out to its last byte with no terminating zero, so it must be sent by size, not as
    // a C string.
    std::memcpy(o, kResponseTail.data(), kResponseTail.size());
}

}  // namespace vantorra
