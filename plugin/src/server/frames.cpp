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

// The tick's frame for one stream: the bytes it sends straight from, and the
// shared copy that outboxes keep, made only when some client needs one.
struct TickFrame {
    const std::string* bytes = nullptr;
    SharedFrame shared;
    const SharedFrame& Share() {
        if (!shared) shared = SharedFrame::Make(*bytes);
        return shared;
    }
};

bool Push(Place& p, const SharedFrame& frame) {
    const std::uint32_t t = p.tail.load(std::memory_order_relaxed);
    if (t - p.head.load(std::memory_order_acquire) >= OutboxFrames) return false;
    p.outbox[t % OutboxFrames] = frame;
    // Sequentially consistent, not just release: see Visit.
    p.tail.store(t + 1);
    return true;
}

// With the token held: off the stream, with a word when it fits whole. A
// frame half sent cannot be followed by anything, so then just the end.
void DropStale(Place& p) {
    if (!TakeOffStream(p)) return;
    if (p.frontSent == 0 && p.pongSent == 0) {
        std::uint8_t close[MaxCloseFrame];
        const std::size_t n = EncodeCloseFrame(1008, "not reading", close);
        (void)NetSend(p.socket.load(), close, n);
    }
    serverState.events.notReading.fetch_add(1);
    NetShutdown(p.socket.load());
}

void DropFailed(Place& p) {
    if (!TakeOffStream(p)) return;
    NetShutdown(p.socket.load());
}

void VisitWithToken(Place& p, TickFrame* frame, std::int64_t now);

// One registered place, visited by the tick, which holds nothing else.
void Visit(Place& p, TickFrame* frame, std::int64_t now) {
    if (!TryTakeWriter(p)) {
        // Its connection thread is sending a Pong: it looks at the outbox
        // after it lets go of the token, and sends what it finds.
        try {
            if (frame != nullptr && !Push(p, frame->Share())) p.outboxFull.store(true);
        } catch (...) {
            // No memory for the shared copy: this client loses this message.
        }
        // It may have let go and looked between our try and our push: then
        // the token is free now, and the frame is ours to send. The push's
        // store of the tail, this try, the holder's letting go and its look
        // at the tail are all sequentially consistent, so one of the two
        // sees the other.
        if (!TryTakeWriter(p)) return;
        frame = nullptr;
    }
    try {
        VisitWithToken(p, frame, now);
    } catch (...) {
        // Likewise; the token must be let go all the same.
    }
    ReleaseWriter(p);
}

void VisitWithToken(Place& p, TickFrame* frame, std::int64_t now) {
    FlushResult r = Flush(p, now);
    if (frame != nullptr && r != FlushResult::Failed) {
        if (r == FlushResult::Done && OutboxEmpty(p)) {
            // The common case: straight from the tick's buffer, nothing shared.
            const std::string& bytes = *frame->bytes;
            const long n = NetSend(p.socket.load(), bytes.data(), bytes.size());
            if (n < 0) {
                r = FlushResult::Failed;
            } else if (static_cast<std::size_t>(n) < bytes.size()) {
                // Part of the frame is on the wire, so only its rest may
                // follow: without memory for the copy that keeps it, the
                // client cannot go on.
                SharedFrame rest;
                try {
                    rest = frame->Share();
                } catch (...) {
                    DropFailed(p);
                    return;
                }
                if (Push(p, rest)) {
                    p.frontSent = static_cast<std::size_t>(n);
                } else {
                    p.outboxFull.store(true);
                }
                r = FlushResult::Blocked;
                if (p.blockedSinceMs == 0) p.blockedSinceMs = now;
                p.heldBack.store(true, std::memory_order_relaxed);
            }
        } else if (!Push(p, frame->Share())) {
            p.outboxFull.store(true);
        }
    }
    if (r == FlushResult::Failed) {
        DropFailed(p);
    } else if (p.outboxFull.load() ||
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
        const std::size_t used = serverState.used.load();
        for (std::size_t i = 0; i < used; ++i) {
            Place& p = serverState.places[i];
            // Announced before the state is read: a connection thread that
            // moves its place to Ending and then finds this false knows the
            // tick will not touch the place again (both sequentially consistent).
            p.tickInside.store(true);
            const int st = p.state.load();
            if (st == static_cast<int>(PlaceState::Classic) || st == static_cast<int>(PlaceState::Extended)) {
                TickFrame& f = st == static_cast<int>(PlaceState::Extended) ? extendedFrame : classicFrame;
                Visit(p, f.bytes != nullptr ? &f : nullptr, now);
            }
            p.tickInside.store(false);
        }
    } catch (...) {
        // Memory: this message is lost for the clients not yet served. A
        // place left inside stays correct: tickInside is cleared below.
        const std::size_t used = serverState.used.load();
        for (std::size_t i = 0; i < used; ++i) serverState.places[i].tickInside.store(false);
    }
}

}  // namespace vantorra
