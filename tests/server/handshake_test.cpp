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

// Scans from the first byte, as no resume hint is given. The result holds offsets into r rather
// than text, so a caller that wants the key or the target must keep the request in a named string
// and cut from that same string.
HandshakeRequest Read(const std::string& r) { return ReadHandshakeRequest(r.data(), r.size()); }

// Meant for an Accepted result and the very buffer that was read: keyBegin counts from the
// buffer's first byte, not from the header line. A length of 0 gives an empty string, which the
// cases with a blank value rely on.
std::string KeyOf(const std::string& r, const HandshakeRequest& h) {
    return r.substr(h.keyBegin, h.keyLength);
}

// Acceptance says nothing about the key's form: "abc" and an empty value pass just like the
// 24-character sample. Blanks and tabs are trimmed at both ends, and the value runs to the CR LF
// pair, so a CR or an LF alone stays inside it.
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
        {"bare request line, upgrade and key",
         "GET / HTTP/1.1\r\nUpgrade: websocket\r\nSec-WebSocket-Key: k\r\n\r\n", "k"},
        {"upgrade in another case, no version",
         "GET / HTTP/1.1\r\nupgrade: WebSocket\r\nSec-WebSocket-Key: k\r\n\r\n", "k"},
        {"upgrade as a list", testsupport::Request("Upgrade: h2c, websocket\r\nSec-WebSocket-Key: k"), "k"},
        {"version with blanks", "GET / HTTP/1.1\r\nUpgrade: websocket\r\nSec-WebSocket-Version:  13 \r\n"
                                "Sec-WebSocket-Key: k\r\n\r\n", "k"},
        // As the real clients send them (their own order and letter case).
        {"chromium",
         "GET / HTTP/1.1\r\nHost: 127.0.0.1:49100\r\nConnection: Upgrade\r\nPragma: no-cache\r\n"
         "Cache-Control: no-cache\r\nUser-Agent: Mozilla/5.0 (X11; Linux x86_64) Chrome/156.0.0.0\r\n"
         "Upgrade: websocket\r\nOrigin: null\r\nSec-WebSocket-Version: 13\r\n"
         "Accept-Encoding: gzip, deflate, br, zstd\r\nAccept-Language: en-US,en;q=0.9\r\n"
         "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n"
         "Sec-WebSocket-Extensions: permessage-deflate; client_max_window_bits\r\n\r\n",
         "dGhlIHNhbXBsZSBub25jZQ=="},
        {"node",
         "GET / HTTP/1.1\r\nhost: localhost:49100\r\nconnection: upgrade\r\nupgrade: websocket\r\n"
         "sec-websocket-key: dGhlIHNhbXBsZSBub25jZQ==\r\nsec-websocket-version: 13\r\n"
         "sec-websocket-extensions: permessage-deflate; client_max_window_bits\r\naccept: */*\r\n"
         "accept-language: *\r\nsec-fetch-mode: websocket\r\nuser-agent: node\r\n"
         "pragma: no-cache\r\ncache-control: no-cache\r\naccept-encoding: gzip, deflate\r\n\r\n",
         "dGhlIHNhbXBsZSBub25jZQ=="},
        {"python websockets",
         "GET / HTTP/1.1\r\nHost: localhost:49100\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
         "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\n"
         "Sec-WebSocket-Extensions: permessage-deflate; client_max_window_bits\r\n"
         "User-Agent: Python/3.11 websockets/10.4\r\n\r\n",
         "dGhlIHNhbXBsZSBub25jZQ=="},
    };
    for (const Case& c : cases) {
        HandshakeRequest h = Read(c.request);
        // Leaves the test at the first case that is not accepted, so that KeyOf does not cut with
        // offsets from another outcome.
        ASSERT_EQ(h.status, HandshakeStatus::Accepted) << c.name;
        EXPECT_EQ(KeyOf(c.request, h), c.key) << c.name;
        // The end is the offset just past the blank line. These requests carry nothing after it,
        // so it equals the whole size.
        EXPECT_EQ(h.end, c.request.size()) << c.name;
    }
}

// What is not a WebSocket request is answered 400, another protocol
// version 426; the 400 comes first when both apply.
TEST(ReadHandshakeRequest, RefusesWithAnAnswer) {
    struct Case {
        const char* name;
        std::string request;
        HandshakeStatus status;
    };
    const auto bad = HandshakeStatus::NotWebSocket;
    const auto version = HandshakeStatus::WrongVersion;
    // The order of the checks shows in the mixed cases: a missing upgrade outranks a wrong version
    // (400), but a wrong version outranks a missing key (426). Upgrade is read as a list, so "h2c,
    // websocket" passes above, while the version is one value, so "8, 13" is refused. No version
    // header at all is accepted; an empty one is not. A header name must start its line and touch
    // its colon.
    const Case cases[] = {
        {"no key", testsupport::Request("Origin: null"), bad},
        {"tail of a longer name", testsupport::Request("X-Sec-WebSocket-Key: abc"), bad},
        {"blank before the colon", testsupport::Request("Sec-WebSocket-Key : abc"), bad},
        {"name in the request line", "GET /Sec-WebSocket-Key: HTTP/1.1\r\nUpgrade: websocket\r\n\r\n", bad},
        {"key only after the blank line",
         "GET / HTTP/1.1\r\nUpgrade: websocket\r\n\r\nSec-WebSocket-Key: abc\r\n\r\n", bad},
        {"nothing but the blank line", "\r\n\r\n", bad},
        {"a folded line", testsupport::Request("Host: x\r\n Sec-WebSocket-Key: abc"), bad},
        {"a browser's page request", "GET / HTTP/1.1\r\nHost: 127.0.0.1:49100\r\nAccept: text/html\r\n\r\n", bad},
        {"curl", "GET / HTTP/1.1\r\nHost: 127.0.0.1:49100\r\nUser-Agent: curl/7.88.1\r\nAccept: */*\r\n\r\n", bad},
        {"no upgrade", "GET / HTTP/1.1\r\nConnection: Upgrade\r\nSec-WebSocket-Key: k\r\n\r\n", bad},
        {"upgrade to another protocol", "GET / HTTP/1.1\r\nUpgrade: h2c\r\nSec-WebSocket-Key: k\r\n\r\n", bad},
        {"websocket only inside a longer name", "GET / HTTP/1.1\r\nUpgrade: websockets\r\nSec-WebSocket-Key: k\r\n\r\n", bad},
        {"POST", "POST / HTTP/1.1\r\nUpgrade: websocket\r\nSec-WebSocket-Key: k\r\n\r\n", bad},
        {"get in lower case", "get / HTTP/1.1\r\nUpgrade: websocket\r\nSec-WebSocket-Key: k\r\n\r\n", bad},
        {"version 8", "GET / HTTP/1.1\r\nUpgrade: websocket\r\nSec-WebSocket-Version: 8\r\n"
                      "Sec-WebSocket-Key: k\r\n\r\n", version},
        {"version 8 and 13", "GET / HTTP/1.1\r\nUpgrade: websocket\r\nSec-WebSocket-Version: 8, 13\r\n"
                             "Sec-WebSocket-Key: k\r\n\r\n", version},
        {"version empty", "GET / HTTP/1.1\r\nUpgrade: websocket\r\nSec-WebSocket-Version:\r\n"
                          "Sec-WebSocket-Key: k\r\n\r\n", version},
        {"version 8 without a key", "GET / HTTP/1.1\r\nUpgrade: websocket\r\nSec-WebSocket-Version: 8\r\n\r\n", version},
        {"version 8, not an upgrade", "GET / HTTP/1.1\r\nSec-WebSocket-Version: 8\r\nSec-WebSocket-Key: k\r\n\r\n", bad},
    };
    for (const Case& c : cases) {
        const HandshakeRequest h = Read(c.request);
        EXPECT_EQ(h.status, c.status) << c.name;
        // A refusal still reports where the request ends, at the first blank line. For the key
        // after the blank line that is 16 + 20 + 2 = 38 of 64 bytes, so the late key lies outside
        // the request; for the bare blank line it is 0 + 4.
        EXPECT_EQ(h.end, c.request.find("\r\n\r\n") + 4) << c.name;
    }
}

// The target is kept for whoever serves more than one stream.
TEST(ReadHandshakeRequest, KeepsTheRequestTarget) {
    for (const char* target : {"/", "/chat", "/extended?x=1"}) {
        const std::string r = std::string("GET ") + target +
                              " HTTP/1.1\r\nUpgrade: websocket\r\nSec-WebSocket-Key: k\r\n\r\n";
        const HandshakeRequest h = Read(r);
        ASSERT_EQ(h.status, HandshakeStatus::Accepted);
        // The target starts after "GET ", at offset 4, and keeps its query: "/extended?x=1" has
        // length 13.
        EXPECT_EQ(r.substr(h.targetBegin, h.targetLength), target);
    }
}

// Each answer is whole HTTP: its Content-Length is its body's.
TEST(RefusalResponse, AnswersAreWholeHttp) {
    for (const std::string_view answer : {vantorra::RefusalResponse(HandshakeStatus::NotWebSocket),
                                          vantorra::RefusalResponse(HandshakeStatus::WrongVersion),
                                          vantorra::UnavailableResponse()}) {
        const std::string a(answer);
        const std::size_t head = a.find("\r\n\r\n");
        // Must hold before the arithmetic below: the body starts at head + 4, and with npos for
        // head the length and the "before the head's end" checks would mean nothing.
        ASSERT_NE(head, std::string::npos);
        const std::size_t at = a.find("Content-Length: ");
        // Also catches a missing header, since npos is the largest value and never below head. A
        // match inside the body fails as well.
        ASSERT_LT(at, head);
        // The number starts 16 characters on, the length of "Content-Length: ", and stoul stops at
        // the CR behind it. The body is what remains after the head and its four bytes of blank
        // line.
        EXPECT_EQ(std::stoul(a.substr(at + 16)), a.size() - head - 4);
        EXPECT_NE(a.find("Connection: close\r\n"), std::string::npos);
        // Which plugin refused, for a client's log or a person's curl.
        const std::size_t server = a.find("\r\nServer: VantorraBridge/" VANTORRA_VERSION "\r\n");
        EXPECT_LT(server, head) << a;
        // The match begins at the CR, so server + 2 is the S of this header; searching from server
        // + 3 skips it and finds just a second one.
        EXPECT_EQ(a.find("Server:", server + 3), std::string::npos) << a;  // once
    }
    const std::string_view bad = vantorra::RefusalResponse(HandshakeStatus::NotWebSocket);
    // The count is the length of the status line with its CR LF: 24 + 2 here, 29 + 2 for the 426
    // and 32 + 2 for the 503. A changed reason phrase needs a changed count.
    EXPECT_EQ(bad.substr(0, 26), "HTTP/1.1 400 Bad Request\r\n");
    EXPECT_NE(bad.find("ws://localhost:49100"), std::string_view::npos);
    EXPECT_NE(bad.find("monitor.html"), std::string_view::npos);
    const std::string_view wrong = vantorra::RefusalResponse(HandshakeStatus::WrongVersion);
    EXPECT_EQ(wrong.substr(0, 31), "HTTP/1.1 426 Upgrade Required\r\n");
    // A 426 has to name the version that would be accepted, so that a client can try again with
    // it. The leading CR LF in the search pins the name to the start of a line.
    EXPECT_NE(wrong.find("\r\nSec-WebSocket-Version: 13\r\n"), std::string_view::npos);
    // The page reads the status across origins, a client the wait.
    const std::string_view full = vantorra::UnavailableResponse();
    EXPECT_EQ(full.substr(0, 34), "HTTP/1.1 503 Service Unavailable\r\n");
    EXPECT_NE(full.find("\r\nRetry-After: 5\r\n"), std::string_view::npos);
    EXPECT_NE(full.find("\r\nAccess-Control-Allow-Origin: *\r\n"), std::string_view::npos);
    // Two outcomes have no refusal text: Accepted is answered by BuildHandshakeResponse, and
    // Refused, the result for a request over the size bound, gets no answer here.
    EXPECT_TRUE(vantorra::RefusalResponse(HandshakeStatus::Accepted).empty());
    EXPECT_TRUE(vantorra::RefusalResponse(HandshakeStatus::Refused).empty());
}

// The bound counts the whole request, its blank line included.
TEST(ReadHandshakeRequest, SixteenKiBBound) {
    const std::string base = testsupport::Request("Sec-WebSocket-Key: abc");
    const std::string cookie = "Cookie: ";
    // Pads the request to exactly total bytes with one Cookie line ahead of the key. The filler is
    // total less the base, the 8 bytes of "Cookie: " and the 2 of CR LF: for a base of 150 and a
    // total of 16384 that is 16224. The total must be at least base.size() + 10, or the unsigned
    // subtraction wraps.
    auto sized = [&](std::size_t total) {
        std::string r = base;
        r.insert(r.find("Sec-WebSocket-Key"),
                 cookie + std::string(total - base.size() - cookie.size() - 2, 'c') + "\r\n");
        return r;
    };
    const std::string fits = sized(MaxRequestBytes);
    ASSERT_EQ(fits.size(), MaxRequestBytes);
    EXPECT_EQ(Read(fits).status, HandshakeStatus::Accepted);
    // One byte more is refused although the request is complete and its key is in place.
    EXPECT_EQ(Read(sized(MaxRequestBytes + 1)).status, HandshakeStatus::Refused);

    const std::string endless(MaxRequestBytes, 'h');
    // With no blank line yet, one byte below the bound can still become a valid request, so the
    // reader waits. At the bound itself nothing that follows could end it in time, and waiting on
    // would let the buffer grow without limit.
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
    // The extra six bytes are an empty masked ping: 0x89 for a final ping, 0x80 for the mask bit
    // with length 0, then the four mask bytes.
    const std::string withFrames = request + "\x89\x80mask";
    // The small steps cut the blank line's four bytes at different places; the larger one can
    // bring the request's last bytes together with frame bytes.
    for (std::size_t step : {1u, 2u, 3u, 5u, 64u}) {
        std::size_t scanned = 0;
        HandshakeRequest h;
        std::size_t len = 0;
        while (len < withFrames.size()) {
            len = std::min(withFrames.size(), len + step);
            // The buffer starts at the request's first byte on each call and only len grows;
            // scanned is the length already searched in vain. The end can straddle that mark: with
            // a step of 1 the last call has just the final LF as new, so the search must also take
            // in the three bytes before the hint.
            h = ReadHandshakeRequest(withFrames.data(), len, scanned);
            if (h.status != HandshakeStatus::NeedMore) break;
            // NeedMore is right just while the blank line is incomplete. Once len reaches the
            // request's size, it would mean that the end was missed.
            ASSERT_LT(len, request.size()) << step;
            scanned = len;
        }
        ASSERT_EQ(h.status, HandshakeStatus::Accepted) << step;
        EXPECT_EQ(KeyOf(withFrames, h), "abc") << step;
        EXPECT_EQ(h.end, request.size()) << step;
    }
}

// The size can be a constant because the accept value is the base64 of a 20-byte SHA-1, 28
// characters whatever the key's length.
TEST(BuildHandshakeResponse, TheFixedAnswer) {
    char out[vantorra::HandshakeResponseSize];
    vantorra::BuildHandshakeResponse("dGhlIHNhbXBsZSBub25jZQ==", out);
    // The length is passed because the answer fills the array to its last byte and leaves no room
    // for a terminating zero.
    EXPECT_EQ(std::string(out, sizeof out),
              "HTTP/1.1 101 Switching Protocols\r\n"
              "Upgrade: websocket\r\n"
              "Connection: Upgrade\r\n"
              "Sec-WebSocket-Accept: s3pPLMBiTxaQ9kYGzzhZRbK+xOo=\r\n"
              "Server: VantorraBridge/" VANTORRA_VERSION "\r\n\r\n");
    // An empty key: the accept value of the GUID alone.
    vantorra::BuildHandshakeResponse("", out);
    // The accept value starts after 34 + 20 + 21 bytes of whole lines and the 22 of
    // "Sec-WebSocket-Accept: ", which makes 97. A change to any line before it moves this offset.
    EXPECT_EQ(std::string(out + 97, 28), "Kfh9QIsMVZcl6xEPYxPHzW8SZ8w=");
}

// The version goes into the Server header and a JSON string unquoted: it
// must be the project's numbers and dots, as CMake's VERSION takes them.
TEST(PluginVersion, IsNumbersAndDots) {
    const std::string_view v = vantorra::PluginVersion;
    // Has to stop the test, as front() and back() are undefined on an empty view.
    ASSERT_FALSE(v.empty());
    EXPECT_NE(v.front(), '.');
    EXPECT_NE(v.back(), '.');
    // A suffix such as "-beta" fails at its hyphen. A quote would end the JSON string early, and a
    // CR LF would end the header line.
    for (const char c : v) EXPECT_TRUE((c >= '0' && c <= '9') || c == '.') << v;
}

}  // namespace
