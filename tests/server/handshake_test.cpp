// The request reader and the answer, apart from any socket.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "server/handshake.h"
#include "support.h"

namespace {

using vantorra::HandshakeRequest;
using vantorra::HandshakeStatus;
using vantorra::MaxRequestBytes;
using vantorra::ReadHandshakeRequest;

HandshakeRequest Read(const std::string& r) { return ReadHandshakeRequest(r.data(), r.size()); }

std::string KeyOf(const std::string& r, const HandshakeRequest& h) {
    return r.substr(h.keyBegin, h.keyLength);
}

TEST(ReadHandshakeRequest, FindsTheKey) {
    struct Case {
        const char* name;
        std::string request;
        const char* key;
    };
    const std::string rfc = testsupport::Request("Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==");
    const Case cases[] = {
        {"rfc sample", rfc, "dGhlIHNhbXBsZSBub25jZQ=="},
        // Node's built-in client writes every header name in lower case.
        {"lower case", testsupport::Request("sec-websocket-key: abc"), "abc"},
        {"upper case", testsupport::Request("SEC-WEBSOCKET-KEY: abc"), "abc"},
        {"blanks around", testsupport::Request("Sec-WebSocket-Key: \t  abc \t "), "abc"},
        {"no blank", testsupport::Request("Sec-WebSocket-Key:abc"), "abc"},
        {"empty", testsupport::Request("Sec-WebSocket-Key:"), ""},
        {"only blanks", testsupport::Request("Sec-WebSocket-Key: \t "), ""},
        {"lone CR and LF belong to it", testsupport::Request("Sec-WebSocket-Key: a\rb\nc"), "a\rb\nc"},
        {"first one wins",
         testsupport::Request("Sec-WebSocket-Key: one\r\nSec-WebSocket-Key: two"), "one"},
        {"after a longer name that ends like it",
         testsupport::Request("X-Sec-WebSocket-Key: no\r\nSec-WebSocket-Key: yes"), "yes"},
        {"bare request line and key",
         "GET / HTTP/1.1\r\nSec-WebSocket-Key: k\r\n\r\n", "k"},
    };
    for (const Case& c : cases) {
        HandshakeRequest h = Read(c.request);
        ASSERT_EQ(h.status, HandshakeStatus::Accepted) << c.name;
        EXPECT_EQ(KeyOf(c.request, h), c.key) << c.name;
        EXPECT_EQ(h.end, c.request.size()) << c.name;
    }
}

TEST(ReadHandshakeRequest, Refuses) {
    struct Case {
        const char* name;
        std::string request;
    };
    const Case cases[] = {
        {"no key", testsupport::Request("Origin: null")},
        {"tail of a longer name", testsupport::Request("X-Sec-WebSocket-Key: abc")},
        {"blank before the colon", testsupport::Request("Sec-WebSocket-Key : abc")},
        {"name in the request line", "GET /Sec-WebSocket-Key: HTTP/1.1\r\nHost: x\r\n\r\n"},
        {"key only after the blank line", "GET / HTTP/1.1\r\n\r\nSec-WebSocket-Key: abc\r\n\r\n"},
        {"nothing but the blank line", "\r\n\r\n"},
        {"a folded line", testsupport::Request("Host: x\r\n Sec-WebSocket-Key: abc")},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Read(c.request).status, HandshakeStatus::Refused) << c.name;
    }
}

// The bound counts the whole request, its blank line included.
TEST(ReadHandshakeRequest, SixteenKiBBound) {
    const std::string base = testsupport::Request("Sec-WebSocket-Key: abc");
    const std::string cookie = "Cookie: ";
    auto sized = [&](std::size_t total) {
        std::string r = base;
        r.insert(r.find("Sec-WebSocket-Key"),
                 cookie + std::string(total - base.size() - cookie.size() - 2, 'c') + "\r\n");
        return r;
    };
    const std::string fits = sized(MaxRequestBytes);
    ASSERT_EQ(fits.size(), MaxRequestBytes);
    EXPECT_EQ(Read(fits).status, HandshakeStatus::Accepted);
    EXPECT_EQ(Read(sized(MaxRequestBytes + 1)).status, HandshakeStatus::Refused);

    const std::string endless(MaxRequestBytes, 'h');
    EXPECT_EQ(ReadHandshakeRequest(endless.data(), MaxRequestBytes - 1).status,
              HandshakeStatus::NeedMore);
    EXPECT_EQ(ReadHandshakeRequest(endless.data(), MaxRequestBytes).status,
              HandshakeStatus::Refused);
}

// Fed as it trickles in, with the resume hint a connection passes, the
// request gives the same answer as in one piece, and not before its end;
// the bytes after the blank line are left for the frames.
TEST(ReadHandshakeRequest, SameAnswerWhenFedPieceByPiece) {
    const std::string request = testsupport::Request("Sec-WebSocket-Key: abc");
    const std::string withFrames = request + "\x89\x80mask";
    for (std::size_t step : {1u, 2u, 3u, 5u, 64u}) {
        std::size_t scanned = 0;
        HandshakeRequest h;
        std::size_t len = 0;
        while (len < withFrames.size()) {
            len = std::min(withFrames.size(), len + step);
            h = ReadHandshakeRequest(withFrames.data(), len, scanned);
            if (h.status != HandshakeStatus::NeedMore) break;
            ASSERT_LT(len, request.size()) << step;
            scanned = len;
        }
        ASSERT_EQ(h.status, HandshakeStatus::Accepted) << step;
        EXPECT_EQ(KeyOf(withFrames, h), "abc") << step;
        EXPECT_EQ(h.end, request.size()) << step;
    }
}

TEST(BuildHandshakeResponse, TheFixedAnswer) {
    char out[vantorra::HandshakeResponseSize];
    vantorra::BuildHandshakeResponse("dGhlIHNhbXBsZSBub25jZQ==", out);
    EXPECT_EQ(std::string(out, sizeof out),
              "HTTP/1.1 101 Switching Protocols\r\n"
              "Upgrade: websocket\r\n"
              "Connection: Upgrade\r\n"
              "Sec-WebSocket-Accept: s3pPLMBiTxaQ9kYGzzhZRbK+xOo=\r\n\r\n");
    // An empty key: the accept value of the GUID alone.
    vantorra::BuildHandshakeResponse("", out);
    EXPECT_EQ(std::string(out + 97, 28), "Kfh9QIsMVZcl6xEPYxPHzW8SZ8w=");
}

}  // namespace
