#include "server/connection.h"

#include <algorithm>
#include <cstring>
#include <mutex>

#include "server/handshake.h"
#include "server/registry.h"
#include "server/stream_variant.h"

namespace vantorra {

namespace {

constexpr std::uint8_t kOpContinuation = 0x0;
constexpr std::uint8_t kOpText = 0x1;
constexpr std::uint8_t kOpBinary = 0x2;
constexpr std::uint8_t kOpClose = 0x8;
constexpr std::uint8_t kOpPing = 0x9;
constexpr std::uint8_t kOpPong = 0xA;

bool KnownOpcode(std::uint8_t op) {
    return op == kOpContinuation || op == kOpText || op == kOpBinary || op == kOpClose ||
           op == kOpPing || op == kOpPong;
}

ClientFrameStep End(ClientFrameReader& r, std::size_t consumed, ClientFrameEvent e,
                    std::uint16_t code) {
    r.ended = e;
    r.closeCode = code;
    return {consumed, e};
}

ClientFrameStep Fail(ClientFrameReader& r, std::size_t consumed,
                     std::uint16_t code = kCloseProtocolError) {
    return End(r, consumed, ClientFrameEvent::Violation, code);
}

// The first two bytes tell whether the frame may go on and how long its
// header is.
bool CheckFirstTwo(ClientFrameReader& r) {
    const std::uint8_t b0 = r.header[0], b1 = r.header[1];
    const std::uint8_t op = b0 & 0x0F;
    const std::uint8_t len7 = b1 & 0x7F;
    const bool fin = (b0 & 0x80) != 0;
    const bool control = (op & 0x8) != 0;
    if ((b0 & 0x70) != 0) return false;  // no extension was agreed on
    if (!KnownOpcode(op)) return false;
    if ((b1 & 0x80) == 0) return false;  // clients must mask
    if (control && (!fin || len7 > 125)) return false;
    if (op == kOpClose && len7 == 1) return false;  // half a status code
    // Fragments: a continuation needs a message to continue, and a new
    // message may not start inside one (control frames may come between).
    if (op == kOpContinuation && !r.inMessage) return false;
    if ((op == kOpText || op == kOpBinary) && r.inMessage) return false;
    if (op == kOpText || op == kOpBinary) {
        r.textMessage = op == kOpText;
        r.text = Utf8Check{};
    }
    if (!control) r.inMessage = !fin;
    r.opcode = op;
    r.finalFrame = fin;
    r.headerNeed = 2 + (len7 == 126 ? 2 : len7 == 127 ? 8 : 0) + 4;
    return true;
}

// The header is whole: take the length and the mask.
bool StartPayload(ClientFrameReader& r) {
    const std::uint8_t len7 = r.header[1] & 0x7F;
    std::uint64_t n = len7;
    std::size_t at = 2;
    if (len7 == 126) {
        n = static_cast<std::uint64_t>(r.header[2]) << 8 | r.header[3];
        at = 4;
    } else if (len7 == 127) {
        n = 0;
        for (std::size_t i = 0; i < 8; ++i) n = n << 8 | r.header[2 + i];
        if ((n >> 63) != 0) return false;
        at = 10;
    }
    std::memcpy(r.mask, r.header + at, 4);
    r.payloadLeft = n;
    r.maskIndex = 0;
    r.controlLength = 0;
    r.inPayload = true;
    return true;
}

void NextFrame(ClientFrameReader& r) {
    r.headerHave = 0;
    r.headerNeed = 2;
    r.inPayload = false;
}

// A whole Close: what the answer carries. 0 (an empty Close back) for an
// empty one, the client's code when it may be sent, else the error.
ClientFrameStep AnswerClose(ClientFrameReader& r, std::size_t consumed) {
    if (r.controlLength == 0) return End(r, consumed, ClientFrameEvent::Close, 0);
    const auto code = static_cast<std::uint16_t>(r.control[0] << 8 | r.control[1]);
    if (!CloseCodeMaySend(code)) return Fail(r, consumed);
    Utf8Check reason{};
    for (std::size_t k = 2; k < r.controlLength; ++k) {
        if (!Utf8Take(reason, r.control[k])) return Fail(r, consumed, kCloseInvalidData);
    }
    if (!Utf8Complete(reason)) return Fail(r, consumed, kCloseInvalidData);
    return End(r, consumed, ClientFrameEvent::Close, code);
}

}  // namespace

bool CloseCodeMaySend(std::uint16_t code) {
    return (code >= 1000 && code <= 1003) || (code >= 1007 && code <= 1014) ||
           (code >= 3000 && code <= 4999);
}

ClientFrameStep FeedClientFrames(ClientFrameReader& r, const std::uint8_t* data, std::size_t len) {
    if (r.ended != ClientFrameEvent::None) return {0, r.ended};
    if (r.headerNeed == 0) r.headerNeed = 2;  // a zero-initialised reader

    std::size_t i = 0;
    for (;;) {
        if (!r.inPayload) {
            while (r.headerHave < r.headerNeed && i < len) {
                r.header[r.headerHave++] = data[i++];
                if (r.headerHave == 2 && !CheckFirstTwo(r)) return Fail(r, i);
            }
            if (r.headerHave < r.headerNeed) return {i, ClientFrameEvent::None};
            if (!StartPayload(r)) return Fail(r, i);
        }

        const bool control = (r.opcode & 0x8) != 0;
        std::size_t avail = len - i;
        std::size_t take = r.payloadLeft < avail ? static_cast<std::size_t>(r.payloadLeft) : avail;
        if (control) {
            // At most 125 bytes, checked with the header.
            for (std::size_t k = 0; k < take; ++k) {
                r.control[r.controlLength++] =
                    static_cast<std::uint8_t>(data[i + k] ^ r.mask[r.maskIndex++ & 3]);
            }
        } else if (r.textMessage) {
            // Text is looked at only to be checked, byte by byte, and kept
            // nowhere: the check's state carries across reads and fragments.
            // Binary is not looked at at all.
            for (std::size_t k = 0; k < take; ++k) {
                const auto b = static_cast<std::uint8_t>(data[i + k] ^ r.mask[r.maskIndex++ & 3]);
                if (!Utf8Take(r.text, b)) return Fail(r, i + k + 1, kCloseInvalidData);
            }
        }
        i += take;
        r.payloadLeft -= take;
        if (r.payloadLeft != 0) return {i, ClientFrameEvent::None};

        const std::uint8_t op = r.opcode;
        const bool messageEnds = !control && r.finalFrame;
        NextFrame(r);
        if (op == kOpPing) return {i, ClientFrameEvent::Ping};
        if (op == kOpClose) return AnswerClose(r, i);
        if (messageEnds && r.textMessage && !Utf8Complete(r.text)) {
            return Fail(r, i, kCloseInvalidData);  // its last character cut short
        }
        if (i == len) return {i, ClientFrameEvent::None};
    }
}

namespace {

// A reply goes out under clientLock, so that it never lands inside a
// broadcast frame, and only while the socket is registered: once taken out
// it has been shut down and its connection is ending anyway. A reply that
// the socket does not take whole at once ends the connection, as a
// broadcast would. The last reply (our Close) takes the socket out of the
// registry in the same hold of the lock, so no broadcast frame can follow
// it. False when the connection must end.
bool SendReply(ServerState* state, SocketHandle socket, const std::uint8_t* frame,
               std::size_t len, bool last = false) {
    std::lock_guard<std::mutex> lock(state->clientLock);
    if (!IsRegistered(socket)) return false;
    const bool whole = NetSend(socket, frame, len) == static_cast<long>(len);
    if (whole && !last) return true;
    RemoveClient(socket);
    if (!whole) NetShutdown(socket);
    return false;
}

// Acts on every frame in data; false when the connection must end.
bool HandleFrames(ServerState* state, SocketHandle socket, ClientFrameReader& reader,
                  const std::uint8_t* data, std::size_t len) {
    while (len > 0) {
        ClientFrameStep step = FeedClientFrames(reader, data, len);
        data += step.consumed;
        len -= step.consumed;
        switch (step.event) {
            case ClientFrameEvent::None:
                break;
            case ClientFrameEvent::Ping: {
                std::uint8_t pong[2 + 125];
                pong[0] = 0x80 | kOpPong;
                pong[1] = static_cast<std::uint8_t>(reader.controlLength);
                std::memcpy(pong + 2, reader.control, reader.controlLength);
                if (!SendReply(state, socket, pong, 2 + reader.controlLength)) return false;
                break;
            }
            case ClientFrameEvent::Close:
            case ClientFrameEvent::Violation: {
                // The client's Close is echoed with its code (a reason is
                // not), an empty one with an empty one; a broken rule gets
                // the error's code. Either way it is our last frame.
                std::uint8_t close[4] = {0x80 | kOpClose, 0, 0, 0};
                std::size_t n = 2;
                if (reader.closeCode != 0) {
                    close[1] = 2;
                    close[2] = static_cast<std::uint8_t>(reader.closeCode >> 8);
                    close[3] = static_cast<std::uint8_t>(reader.closeCode);
                    n = 4;
                }
                SendReply(state, socket, close, n, true);
                return false;
            }
        }
    }
    return true;
}

// The wait left until the deadline, in whole milliseconds rounded up, so a
// wait never ends just before it; 0 once it has passed.
int MillisecondsUntil(std::chrono::steady_clock::time_point deadline) {
    const auto left = deadline - std::chrono::steady_clock::now();
    if (left <= std::chrono::steady_clock::duration::zero()) return 0;
    return static_cast<int>(std::chrono::ceil<std::chrono::milliseconds>(left).count());
}

// A request that is no WebSocket upgrade (a browser pointed at the port,
// curl) gets a readable answer, then the end. What the client still sends is
// read out first, up to the request's deadline, so that closing with unread
// bytes does not reset the connection and lose the answer on its way.
void Refuse(ServerState* state, SocketHandle socket, std::string_view answer,
            std::chrono::steady_clock::time_point requestDeadline, std::uint8_t* buf,
            std::size_t size) {
    if (NetSend(socket, answer.data(), answer.size()) != static_cast<long>(answer.size())) return;
    NetShutdownSend(socket);
    for (;;) {
        const int left = MillisecondsUntil(requestDeadline);
        if (left == 0) return;
        if (NetWaitReadable(socket, &state->wake, left) != NetWait::Readable) return;
        const long n = NetRecv(socket, buf, size);
        if (n == kNetWouldBlock) continue;
        if (n <= 0) return;  // the client has read the answer and closed
    }
}

void Serve(ServerState* state, SocketHandle socket,
           std::chrono::steady_clock::time_point requestDeadline) {
    // One buffer for the request and, after it, for the frames. The stack
    // pages beyond what a client actually sends are never touched.
    std::uint8_t buf[MaxRequestBytes];
    const char* text = reinterpret_cast<const char*>(buf);
    std::size_t have = 0;
    HandshakeRequest request;
    for (;;) {
        // The waker ends the wait at stop, also for a request half sent;
        // the deadline ends it for a client that sends too little, however
        // it trickles in. Either way the connection ends without an answer.
        const int left = MillisecondsUntil(requestDeadline);
        if (left == 0) return;
        if (NetWaitReadable(socket, &state->wake, left) != NetWait::Readable) return;
        long n = NetRecv(socket, buf + have, sizeof buf - have);
        if (n == kNetWouldBlock) continue;
        if (n <= 0) return;  // closed before the request ended: no answer
        std::size_t before = have;
        have += static_cast<std::size_t>(n);
        request = ReadHandshakeRequest(text, have, before);
        if (request.status != HandshakeStatus::NeedMore) break;
    }
    if (request.status == HandshakeStatus::Refused) return;  // past the bound: no answer
    if (request.status != HandshakeStatus::Accepted) {
        Refuse(state, socket, RefusalResponse(request.status), requestDeadline, buf, sizeof buf);
        return;
    }

    char response[HandshakeResponseSize];
    BuildHandshakeResponse(std::string_view(text + request.keyBegin, request.keyLength), response);
    if (NetSend(socket, response, sizeof response) != static_cast<long>(sizeof response)) return;
    // The request's target picks the stream: /extended, or the classic one.
    if (!AddClient(socket, StreamForRequest(text, request.end))) return;

    ClientFrameReader reader{};
    // Bytes after the blank line came with the request: the first frames.
    if (!HandleFrames(state, socket, reader, buf + request.end, have - request.end)) return;
    for (;;) {
        if (!state->running.load()) return;
        if (NetWaitReadable(socket, &state->wake, -1) != NetWait::Readable) return;
        long n = NetRecv(socket, buf, sizeof buf);
        if (n == kNetWouldBlock) continue;
        if (n <= 0) return;  // the peer's close, a reset, or our own shutdown
        if (!HandleFrames(state, socket, reader, buf, static_cast<std::size_t>(n))) return;
    }
}

}  // namespace

void ServeConnection(ServerState* state, SocketHandle socket,
                     std::chrono::steady_clock::time_point requestDeadline) noexcept {
    try {
        Serve(state, socket, requestDeadline);
    } catch (...) {
        // Memory exhausted while answering, or a lock failure: end the
        // connection like any other.
    }
    try {
        std::lock_guard<std::mutex> lock(state->clientLock);
        RemoveClient(socket);
    } catch (...) {
        // Without the lock the socket may still be registered, and a
        // registered handle must stay open: keep it rather than risk it.
        return;
    }
    NetShutdown(socket);
    NetClose(socket);
}

}  // namespace vantorra
