// The opening handshake: reading the client's request and the fixed
// "101" answer. Both are pure functions of their bytes, so they can be
// tested and fuzzed apart from any socket.
#pragma once

#include <cstddef>
#include <string_view>

#include "version.h"

namespace vantorra {

// The GUID that RFC 6455 appends to the client's key.
constexpr std::string_view WebSocketGuid = "258EAFA5-E914-47DA-95CA-C5AB0DC85B11";

// The most a request may take, its blank line included. Browsers may send
// large Cookie headers before the key.
constexpr std::size_t MaxRequestBytes = 16384;

// The answer is always this long: 97 fixed bytes, the 28-character accept
// value, the Server header naming the plugin's version (version.h) and the
// blank line.
constexpr std::size_t HandshakeResponseSize =
    97 + 28 + 2 + (sizeof(VANTORRA_SERVER_HEADER) - 1) + 2;

enum class HandshakeStatus {
    NeedMore,      // no blank line yet, and room for more
    Refused,       // no end within MaxRequestBytes: closed without a word
    NotWebSocket,  // not a GET, no "Upgrade: websocket" or no key: answered 400
    WrongVersion,  // a Sec-WebSocket-Version other than 13: answered 426
    Accepted,      // a WebSocket request with its key: answered 101
};

struct HandshakeRequest {
    HandshakeStatus status = HandshakeStatus::NeedMore;
    std::size_t keyBegin = 0;     // Accepted: the key is data[keyBegin, keyBegin + keyLength)
    std::size_t keyLength = 0;    //   without the blanks around it; may be empty
    std::size_t targetBegin = 0;  // once the headers are whole: the request line's
    std::size_t targetLength = 0; //   target ("/" and what follows), as sent
    std::size_t end = 0;          // once the headers are whole: bytes up to and including
                                  //   the blank line; whatever follows is the client's
                                  //   first frames
};

// Reads the request in data[0, len), all the bytes received so far. Header
// names are matched in any letter case (Node's client sends them in lower
// case), at the start of a header line only. What is looked at: the method
// (GET), "Upgrade:" (a list naming websocket, in any case),
// "Sec-WebSocket-Version:" (13 when present) and "Sec-WebSocket-Key:" (the
// first one; its value may be empty and is not checked). Everything else
// real clients send (Host, Connection, Origin, extensions) is left alone, so
// that no client that worked is refused. scanned is a hint: the length of an
// earlier call's data that held no blank line (0 when unsure), so that a
// request trickling in byte by byte is not searched from the start each time.
HandshakeRequest ReadHandshakeRequest(const char* data, std::size_t len, std::size_t scanned = 0);

// The whole answer to a request refused with NotWebSocket (400, with a few
// lines that say what this port is and where the monitor page is) or
// WrongVersion (426, naming version 13); empty for any other status. The
// connection ends after it.
std::string_view RefusalResponse(HandshakeStatus status);

// The whole answer "503 Service Unavailable" (with Retry-After) of a server
// that is full, for any request or none: the same bytes every time.
std::string_view UnavailableResponse();

// Writes the answer to the key into out: "101 Switching Protocols" with the
// accept value, exactly HandshakeResponseSize bytes. May throw only when
// memory is exhausted.
void BuildHandshakeResponse(std::string_view key, char (&out)[HandshakeResponseSize]);

}  // namespace vantorra
