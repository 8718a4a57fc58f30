#include "server/connection.h"

#include <algorithm>
#include <cstring>

#include "server/frames.h"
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

// The wait left until the deadline, in whole milliseconds rounded up, so a
// wait never ends just before it; 0 once it has passed.
int MillisecondsUntil(std::chrono::steady_clock::time_point deadline) {
    const auto left = deadline - std::chrono::steady_clock::now();
    if (left <= std::chrono::steady_clock::duration::zero()) return 0;
    return static_cast<int>(std::chrono::ceil<std::chrono::milliseconds>(left).count());
}

// Reads out what the client still sends after our last bytes and the end of
// our sending side, until it closes, the deadline passes, stop wakes us or it
// has sent a budget's worth more, so that closing with unread bytes does not
// reset the connection and lose our answer on its way.
void ReadOut(ServerState* state, SocketHandle socket, std::chrono::steady_clock::time_point deadline,
             std::uint8_t* buf, std::size_t size) {
    NetShutdownSend(socket);
    std::size_t taken = 0;
    while (taken <= ReadBudgetBytes) {
        const int left = MillisecondsUntil(deadline);
        if (left == 0) return;
        if (NetWaitReadable(socket, &state->wake, left) != NetWait::Readable) return;
        const long n = NetRecv(socket, buf, size);
        if (n == kNetWouldBlock) continue;
        if (n <= 0) return;  // the client has read our answer and closed
        taken += static_cast<std::size_t>(n);
    }
}

// A request that is no WebSocket upgrade (a browser pointed at the port,
// curl) gets a readable answer, then the end, after the read-out.
void Refuse(ServerState* state, SocketHandle socket, std::string_view answer,
            std::chrono::steady_clock::time_point requestDeadline, std::uint8_t* buf,
            std::size_t size) {
    if (NetSend(socket, answer.data(), answer.size()) != static_cast<long>(answer.size())) return;
    ReadOut(state, socket, requestDeadline, buf, size);
}

enum class Ending { Quiet, Answer, AnswerAndReadOut };

// Waits until the socket may take more, the waker is signalled (when one is
// given) or the deadline passes. What the client sends meanwhile is read and
// dropped, so that it neither keeps the wait from waiting nor makes our close
// a reset. False when the time is up, stop woke us or the connection is gone.
bool WaitForRoom(SocketHandle socket, const NetWaker* waker, std::int64_t deadlineMs, std::uint8_t* buf,
                 std::size_t size) {
    const std::int64_t left = deadlineMs - NowMs();
    if (left <= 0) return false;
    if (NetWaitReadable(socket, waker, static_cast<int>(left), true) != NetWait::Readable) return false;
    const long n = NetRecv(socket, buf, size);
    // Its close, or a reset: nobody reads what we would send.
    return n == kNetWouldBlock || n > 0;
}

// Sends what waits for the client and then our Close, each waiting for room
// until the deadline: on a busy machine the kernel delivers loopback bytes
// late, so a client that reads may find its socket full for a moment, and a
// Close sent once without a wait would be lost there (or cut, when the
// socket took only part of it).
void SendWaitingThenClose(Place& p, SocketHandle socket, const NetWaker* waker, std::int64_t deadlineMs,
                          std::uint16_t code, std::string_view reason, std::uint8_t* buf, std::size_t size) {
    FlushResult r;
    while ((r = Flush(p, NowMs())) == FlushResult::Blocked) {
        if (!WaitForRoom(socket, waker, deadlineMs, buf, size)) return;
    }
    if (r != FlushResult::Done) return;
    std::uint8_t close[MaxCloseFrame];
    const std::size_t n = EncodeCloseFrame(code, reason, close);
    std::size_t sent = 0;
    while ((r = SendRest(socket, close, n, &sent)) == FlushResult::Blocked) {
        if (!WaitForRoom(socket, waker, deadlineMs, buf, size)) return;
    }
}

// A registered connection's last steps, on its own thread (at stop, see
// FinishAtStop instead). The place leaves the stream first and the tick's
// last look at it is waited out (the tick never waits for us; we may for it,
// a few sends at most). From then on this thread alone touches the place:
// what waits for the client goes out (waiting a little for room, see
// FlushBeforeClose), then our Close when nothing is left half sent.
void Finish(ServerState* state, Place& p, SocketHandle socket, std::uint16_t code,
            std::string_view reason, Ending how, std::uint8_t* buf, std::size_t size) {
    LeaveStream(p, PlaceState::Ending);
    while (p.tickInside.load(std::memory_order_seq_cst)) std::this_thread::yield();
    if (how != Ending::Quiet) {
        SendWaitingThenClose(p, socket, &state->wake, NowMs() + CloseAnswerTime.count(), code, reason, buf,
                             size);
        if (how == Ending::AnswerAndReadOut) {
            ReadOut(state, socket, std::chrono::steady_clock::now() + ViolationReadOutTime, buf, size);
        }
    }
    ClearPlace(p);
}

// The read budget's bucket, kept in thousandths of a byte so that a
// millisecond's refill (ReadBudgetBytes / 1000 bytes) loses nothing to rounding.
class ReadBucket {
public:
    explicit ReadBucket(std::int64_t nowMs) : lastMs_(nowMs) {}
    // Takes n bytes' worth; false when the bucket holds less.
    bool Take(std::size_t n, std::int64_t nowMs) {
        const std::int64_t elapsed = std::min<std::int64_t>(nowMs - lastMs_, kFillMs);
        lastMs_ = nowMs;
        if (elapsed > 0) {
            const std::uint64_t fill = static_cast<std::uint64_t>(elapsed) * ReadBudgetBytes;
            milliBytes_ = std::min(kFull, milliBytes_ + fill);
        }
        const std::uint64_t cost = static_cast<std::uint64_t>(n) * 1000;
        if (cost > milliBytes_) return false;
        milliBytes_ -= cost;
        return true;
    }

private:
    static constexpr std::uint64_t kFull = std::uint64_t{ReadBurstBytes} * 1000;
    // Time enough to fill an empty bucket: more refills nothing.
    static constexpr std::int64_t kFillMs =
        static_cast<std::int64_t>(ReadBurstBytes * 1000 / ReadBudgetBytes) + 1;
    std::int64_t lastMs_;
    std::uint64_t milliBytes_ = kFull;
};

// A registered connection's end at stop. A client that is behind on reading
// has a frame half sent and maybe whole ones waiting: the frames not begun
// are dropped (they are seconds old, and the time is short), the rest of the
// one under way goes out as the socket takes it, and then our Close 1001,
// all within the deadline StopServer set (StopSendTime from its start). So
// the client's stream ends on a frame's edge with our Close, or, when its
// socket made no room in time, with what it held: whole frames, maybe the
// first part of one more, then the end.
void FinishAtStop(ServerState* state, Place& p, SocketHandle socket, std::uint8_t* buf,
                  std::size_t size) {
    LeaveStream(p, PlaceState::Ending);
    while (p.tickInside.load(std::memory_order_seq_cst)) std::this_thread::yield();
    const std::int64_t deadline = state->stopDeadlineMs.load(std::memory_order_relaxed);
    if (Flush(p, NowMs()) == FlushResult::Blocked) DropUnbegun(p);
    // Not on the waker: it is signalled for the whole of stop.
    SendWaitingThenClose(p, socket, nullptr, deadline, kCloseGoingAway, std::string_view(), buf, size);
    ClearPlace(p);
}

// The latest Ping of the client not yet answered, and the rate its Pongs go at.
struct PingState {
    bool waiting = false;
    std::uint8_t payload[125];
    std::size_t length = 0;
    std::int64_t theoreticalMs = 0;  // the rate's clock: a Pong may go when it is
                                     // at most PongBurst intervals ahead of now
};

constexpr std::int64_t kPongIntervalMs = 1000 / PongsPerSecond;
// How often a registered connection looks at how far its peer has read.
constexpr std::int64_t kReadingLookMs = 500;

// Whether the program at the other end still takes its messages, looked at
// every kReadingLookMs by its connection's thread (NetPeerReadingOf). Its
// kernel takes our bytes whether it reads or not, so what our socket sees
// (StaleTime's first rule) comes only once its buffer and then ours are
// full: minutes with the system's default buffers. Its own socket tells at
// once: a program that leaves our bytes unread and reads none of them for
// StaleTime has stopped taking its messages. One that reads, however
// seldom it wakes or however slowly it goes, reads something in that time,
// and one paused for a moment (a debugger, a busy machine) goes on.
struct ReadingWatch {
    std::int64_t nextLookMs = 0;  // -1: the system cannot tell
    bool known = false;
    std::uint64_t read = 0;        // at the last look
    std::int64_t idleSinceMs = 0;  // bytes unread, none read since; 0: not idle
};

// Takes a look; true once the peer has read nothing for StaleTime while our
// bytes waited for it.
bool StoppedTaking(ReadingWatch& w, const NetPeerReading& now, std::int64_t nowMs) {
    const bool progress = !w.known || now.read != w.read;
    w.known = true;
    w.read = now.read;
    if (progress || now.unread == 0) {
        w.idleSinceMs = 0;
        return false;
    }
    if (w.idleSinceMs == 0) w.idleSinceMs = nowMs;
    return nowMs - w.idleSinceMs >= StaleTime.count() * 1000;
}

// Looks at the peer when it is time, with the writer token held (the look
// takes our socket's lock, as a send does); a look that finds the token
// taken waits for the next. Once the peer shows a program that stopped
// taking its messages, the tick drops it as stale at its next visit.
void WatchReading(Place& p, SocketHandle socket, ReadingWatch& w) {
    const std::int64_t now = NowMs();
    if (w.nextLookMs < 0 || now < w.nextLookMs) return;
    if (!TryTakeWriter(p)) return;
    NetPeerReading reading;
    if (!NetPeerReadingOf(socket, &reading)) {
        // The system does not tell: StaleTime's first rule alone. Once it
        // told, the peer's socket is gone (the connection ends) or the
        // kernel was short of memory for an answer: the next look tries again.
        w.nextLookMs = w.known ? now + kReadingLookMs : -1;
    } else {
        w.nextLookMs = now + kReadingLookMs;
        if (StoppedTaking(w, reading, now)) p.notTaking.store(true, std::memory_order_relaxed);
    }
    ReleaseWriter(p);
}
// How often a registered connection's thread looks whether the tick left
// bytes its socket would not take, when nothing else wakes it.
constexpr int kSendOnLookMs = 250;

// Answers the waiting Ping when the rate allows and no Pong is half sent;
// false when the connection must end (the socket failed, or the tick dropped it).
bool AnswerPing(Place& p, PingState& ping) {
    const std::int64_t now = NowMs();
    if (ping.theoreticalMs - now > (PongBurst - 1) * kPongIntervalMs) return true;  // later
    TakeWriter(p);
    // Only the tick moves a registered place (to Dropped), and it does so
    // holding the token, which we now hold after it.
    const int st = p.state.load(std::memory_order_relaxed);
    if (st != static_cast<int>(PlaceState::Classic) && st != static_cast<int>(PlaceState::Extended)) {
        ReleaseWriter(p);
        return false;
    }
    FlushResult r = FlushResult::Blocked;
    if (p.pongSent == 0) {
        // A Pong still waiting whole is replaced: only the latest is answered.
        p.pong[0] = 0x80 | kOpPong;
        p.pong[1] = static_cast<std::uint8_t>(ping.length);
        std::memcpy(p.pong + 2, ping.payload, ping.length);
        p.pongLength = 2 + ping.length;
        ping.waiting = false;
        ping.theoreticalMs = std::max(ping.theoreticalMs, now) + kPongIntervalMs;
        r = Flush(p, now);
    }
    ReleaseWriter(p);
    // The tick may have left a frame while we held the token; it is ours to send.
    while (r == FlushResult::Done && !OutboxEmpty(p)) {
        TakeWriter(p);
        r = Flush(p, NowMs());
        ReleaseWriter(p);
    }
    return r != FlushResult::Failed;
}

// Sends on what the socket held back, now that it may have room; false when
// the connection must end.
bool SendOn(Place& p) {
    FlushResult r;
    do {
        TakeWriter(p);
        const int st = p.state.load(std::memory_order_relaxed);  // as in AnswerPing
        if (st != static_cast<int>(PlaceState::Classic) && st != static_cast<int>(PlaceState::Extended)) {
            ReleaseWriter(p);
            return false;
        }
        r = Flush(p, NowMs());
        ReleaseWriter(p);
    } while (r == FlushResult::Done && !OutboxEmpty(p));
    return r != FlushResult::Failed;
}

// How a read's frames end the connection, if they do.
struct FramesOutcome {
    bool end = false;
    std::uint16_t code = 0;
    bool violation = false;
};

// Acts on every frame in data: the latest Ping is kept for its answer.
FramesOutcome HandleFrames(ClientFrameReader& reader, PingState& ping, const std::uint8_t* data,
                           std::size_t len) {
    while (len > 0) {
        ClientFrameStep step = FeedClientFrames(reader, data, len);
        data += step.consumed;
        len -= step.consumed;
        if (step.event == ClientFrameEvent::Ping) {
            ping.waiting = true;
            ping.length = reader.controlLength;
            std::memcpy(ping.payload, reader.control, reader.controlLength);
        } else if (step.event == ClientFrameEvent::Close || step.event == ClientFrameEvent::Violation) {
            // The client's Close is echoed with its code (a reason is not),
            // an empty one with an empty one; a broken rule gets the error's
            // code. Either way it is our last frame.
            return {true, reader.closeCode, step.event == ClientFrameEvent::Violation};
        }
    }
    return {};
}

void Serve(ServerState* state, Place& place, SocketHandle socket,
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
    const bool extended = StreamForRequest(text, request.end) == StreamVariant::Extended;
    EnterStream(place, extended ? StreamVariant::Extended : StreamVariant::Classic);

    ClientFrameReader reader{};
    PingState ping;
    ReadingWatch reading;
    ReadBucket budget(NowMs());
    // Bytes after the blank line came with the request: the first frames.
    std::size_t n = have - request.end;
    std::memmove(buf, buf + request.end, n);
    for (;;) {
        if (n > 0) {
            if (!budget.Take(n, NowMs())) {
                state->events.sentTooMuch.fetch_add(1);
                Finish(state, place, socket, kClosePolicyViolation, "sent too much",
                       Ending::AnswerAndReadOut, buf, sizeof buf);
                return;
            }
            const FramesOutcome out = HandleFrames(reader, ping, buf, n);
            if (out.end) {
                Finish(state, place, socket, out.code, std::string_view(),
                       out.violation ? Ending::AnswerAndReadOut : Ending::Answer, buf, sizeof buf);
                return;
            }
        }
        if (ping.waiting && !AnswerPing(place, ping)) break;
        // Stop, or a handshake that ended while stop began: Close 1001.
        if (!state->running.load(std::memory_order_seq_cst)) {
            FinishAtStop(state, place, socket, buf, sizeof buf);
            return;
        }
        n = 0;
        // Bytes held back are sent on as soon as the socket has room. The
        // tick may hold some back while this thread waits without looking
        // for room: a look every SendOnLookMs finds them then.
        const bool held = place.heldBack.load(std::memory_order_relaxed);
        const NetWait w = NetWaitReadable(socket, &state->wake, ping.waiting ? 100 : kSendOnLookMs, held);
        if (w == NetWait::Woken) continue;  // running is false: the Close above
        if (w != NetWait::Readable && w != NetWait::Timeout) break;
        if (place.heldBack.load(std::memory_order_relaxed) && !SendOn(place)) break;
        WatchReading(place, socket, reading);
        if (w == NetWait::Timeout) continue;
        // Read with the writer token held, so that the tick never sends on
        // the socket while this thread is in recv: the kernel's lock of the
        // socket, which recv holds, would put the tick to sleep until we
        // let go (a thread preempted there keeps it for a time slice). The
        // tick leaves its frame in the outbox instead, sent just below.
        TakeWriter(place);
        const long got = NetRecv(socket, buf, sizeof buf);
        ReleaseWriter(place);
        if (!OutboxEmpty(place) && !SendOn(place)) break;
        if (got == kNetWouldBlock) continue;
        if (got <= 0) break;  // the peer's close, a reset, or the tick's shutdown
        n = static_cast<std::size_t>(got);
    }
    Finish(state, place, socket, 0, std::string_view(), Ending::Quiet, buf, sizeof buf);
}

}  // namespace

void ServeConnection(ServerState* state, Place* place, SocketHandle socket,
                     std::chrono::steady_clock::time_point requestDeadline) noexcept {
    try {
        Serve(state, *place, socket, requestDeadline);
    } catch (...) {
        // Memory exhausted while answering: end the connection like any other.
    }
    // Whatever path ended it: off the stream, the tick out, the place clean.
    LeaveStream(*place, PlaceState::Ending);
    while (place->tickInside.load(std::memory_order_seq_cst)) std::this_thread::yield();
    ClearPlace(*place);
    // At stop the socket's end must not keep the port from the next start.
    if (!state->running.load(std::memory_order_seq_cst)) {
        NetCloseAtStop(socket, StopCloseGraceMs);
    } else {
        NetShutdown(socket);
        NetClose(socket);
    }
}

}  // namespace vantorra
