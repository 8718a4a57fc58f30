#include "server/frames.h"

#include <cstring>
#include <memory>

#include "server/registry.h"

namespace vantorra {

void EncodeTextFrame(std::string_view text, std::string& frame) {
    const std::uint64_t n = text.size();
    char header[10];
    std::size_t h = 0;
    header[h++] = static_cast<char>(0x81);
    if (n <= 125) {
        header[h++] = static_cast<char>(n);
    } else if (n <= 0xFFFF) {
        header[h++] = 126;
        header[h++] = static_cast<char>(n >> 8);
        header[h++] = static_cast<char>(n);
    } else {
        header[h++] = 127;
        for (int shift = 56; shift >= 0; shift -= 8) header[h++] = static_cast<char>(n >> shift);
    }
    frame.assign(header, h);
    frame.append(text.data(), text.size());
}

std::string EncodeTextFrame(std::string_view text) {
    std::string frame;
    EncodeTextFrame(text, frame);
    return frame;
}

std::size_t EncodeCloseFrame(std::uint16_t code, std::string_view reason,
                             std::uint8_t (&out)[MaxCloseFrame]) {
    out[0] = 0x88;
    if (code == 0) {
        out[1] = 0;
        return 2;
    }
    const std::size_t r = reason.size() < MaxCloseFrame - 4 ? reason.size() : MaxCloseFrame - 4;
    out[1] = static_cast<std::uint8_t>(2 + r);
    out[2] = static_cast<std::uint8_t>(code >> 8);
    out[3] = static_cast<std::uint8_t>(code);
    if (r > 0) std::memcpy(out + 4, reason.data(), r);  // an empty view may hold no pointer
    return 4 + r;
}

namespace {

// The tick's frame for one stream: the bytes it sends straight from, and
// the pool's copy that outboxes keep, made at the first client of the
// stream, before anything is sent to it. So a frame the socket takes only
// part of always has its rest kept: none is cut for lack of memory.
struct TickFrame {
    const std::string* bytes = nullptr;
    SharedFrame shared;
    bool noCopy = false;  // the copy could not be had this tick: memory ran out
    // The frame to visit a client with, nullptr when there is none this tick.
    TickFrame* Ready() {
        if (bytes == nullptr || noCopy) return nullptr;
        if (!shared) {
            shared = SharedFrame::Make(*bytes);
            noCopy = !shared;
            if (noCopy) return nullptr;  // this message is lost for this stream's clients
        }
        return this;
    }
};

// Tick only (the outbox's one producer).
bool Push(Place& p, const SharedFrame& frame) {
    const std::uint32_t t = p.tail.load(std::memory_order_relaxed);
    // Acquire: the consumer has let go of the slot it handed back.
    if (t - p.head.load(std::memory_order_acquire) >= OutboxFrames) return false;
    p.outbox[t % OutboxFrames] = frame;
    // Sequentially consistent, not just release: see Visit.
    p.tail.store(t + 1, std::memory_order_seq_cst);
    return true;
}

// With the token held: off the stream, with a word when it fits whole. A
// frame half sent cannot be followed by anything, so then just the end.
void DropStale(Place& p) {
    if (!TakeOffStream(p)) return;
    if (p.frontSent == 0 && p.pongSent == 0) {
        std::uint8_t close[MaxCloseFrame];
        const std::size_t n = EncodeCloseFrame(1008, "not reading", close);
        (void)NetSend(p.socket.load(std::memory_order_relaxed), close, n);
    }
    serverState.events.notReading.fetch_add(1);
    NetShutdown(p.socket.load(std::memory_order_relaxed));
}

void DropFailed(Place& p) {
    if (!TakeOffStream(p)) return;
    NetShutdown(p.socket.load(std::memory_order_relaxed));
}

void VisitWithToken(Place& p, TickFrame* frame, std::int64_t now);

// One registered place, visited by the tick, which holds nothing else.
void Visit(Place& p, TickFrame* frame, std::int64_t now) {
    if (!TryTakeWriter(p)) {
        // Its connection thread is reading, or sending a Pong: it looks at
        // the outbox after it lets go of the token, and sends what it finds.
        if (frame != nullptr && !Push(p, frame->shared)) p.outboxFull.store(true, std::memory_order_relaxed);
        // It may have let go and looked between our try and our push: then
        // the token is free now, and the frame is ours to send. The push's
        // store of the tail, this try, the holder's letting go and its look
        // at the tail are all sequentially consistent, so one of the two
        // sees the other.
        if (!TryTakeWriter(p)) return;
        frame = nullptr;
    }
    VisitWithToken(p, frame, now);
    ReleaseWriter(p);
}

void VisitWithToken(Place& p, TickFrame* frame, std::int64_t now) {
    FlushResult r = Flush(p, now);
    if (frame != nullptr && r != FlushResult::Failed) {
        if (r == FlushResult::Done && OutboxEmpty(p)) {
            // The common case: straight from the tick's buffer, the copy not held.
            const std::string& bytes = *frame->bytes;
            const long n = NetSend(p.socket.load(std::memory_order_relaxed), bytes.data(), bytes.size());
            if (n < 0) {
                r = FlushResult::Failed;
            } else if (static_cast<std::size_t>(n) < bytes.size()) {
                // Part of the frame is on the wire: its rest waits in the copy.
                if (Push(p, frame->shared)) {
                    p.frontSent = static_cast<std::size_t>(n);
                } else {
                    p.outboxFull.store(true, std::memory_order_relaxed);
                }
                r = FlushResult::Blocked;
                if (p.blockedSinceMs == 0) p.blockedSinceMs = now;
                p.heldBack.store(true, std::memory_order_relaxed);
            }
        } else if (!Push(p, frame->shared)) {
            p.outboxFull.store(true, std::memory_order_relaxed);
        }
    }
    if (r == FlushResult::Failed) {
        DropFailed(p);
    } else if (p.outboxFull.load(std::memory_order_relaxed) || p.notTaking.load(std::memory_order_relaxed) ||
               (p.blockedSinceMs != 0 && now - p.blockedSinceMs >= StaleTime.count() * 1000)) {
        DropStale(p);
    }
}

}  // namespace

void Broadcast(std::string_view text) {
    Broadcast(text, text);
}

void Broadcast(std::optional<std::string_view> classic, std::optional<std::string_view> extended) {
    try {
        // Reused from call to call, so a steady tick does not allocate once
        // they have grown; only the host's thread broadcasts.
        static std::string classicBytes, extendedBytes;
        TickFrame classicFrame, extendedFrame;
        if (classic) {
            EncodeTextFrame(*classic, classicBytes);
            classicFrame.bytes = &classicBytes;
        }
        if (extended) {
            EncodeTextFrame(*extended, extendedBytes);
            extendedFrame.bytes = &extendedBytes;
        }
        const std::int64_t now = NowMs();
        const std::size_t used = serverState.used.load(std::memory_order_acquire);
        for (std::size_t i = 0; i < used; ++i) {
            Place& p = serverState.places[i];
            // Announced before the state is read: a connection thread that
            // moves its place to Ending and then finds this false knows the
            // tick will not touch the place again (both sequentially consistent).
            p.tickInside.store(true, std::memory_order_seq_cst);
            const int st = p.state.load(std::memory_order_seq_cst);
            if (st == static_cast<int>(PlaceState::Classic) || st == static_cast<int>(PlaceState::Extended)) {
                TickFrame& f = st == static_cast<int>(PlaceState::Extended) ? extendedFrame : classicFrame;
                Visit(p, f.Ready(), now);
            }
            // Release: our last sends and stores on the place come before the
            // connection thread's acquire load that finds this false.
            p.tickInside.store(false, std::memory_order_release);
        }
    } catch (...) {
        // Memory, growing the tick's buffer: this message is lost.
    }
}

}  // namespace vantorra
