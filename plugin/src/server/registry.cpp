#include "server/registry.h"

#include <new>

namespace vantorra {

// Built when the library is loaded, before the host calls any entry point;
// nothing here can fail or allocate. At unload only the places' storage is
// released: StopServer has joined every thread by then.
ServerState serverState;

namespace {

// FIN, opcode Close, two payload bytes: the code 1001, no reason.
constexpr std::uint8_t kGoingAway[4] = {0x88, 0x02, 0x03, 0xE9};

bool Registered(int state) {
    return state == static_cast<int>(PlaceState::Classic) ||
           state == static_cast<int>(PlaceState::Extended);
}

FlushResult FlushItems(Place& p) {
    const SocketHandle s = p.socket.load(std::memory_order_relaxed);
    for (;;) {
        const std::uint32_t h = p.head.load(std::memory_order_relaxed);
        const bool frameWaits = h != p.tail.load(std::memory_order_acquire);
        // A frame or a Pong under way goes on first: nothing may land inside it.
        const bool pongFirst = p.pongLength != 0 && !(frameWaits && p.frontSent != 0);
        if (pongFirst) {
            const FlushResult r = SendRest(s, p.pong, p.pongLength, &p.pongSent);
            if (r != FlushResult::Done) return r;
            p.pongLength = 0;
            p.pongSent = 0;
            continue;
        }
        if (!frameWaits) return FlushResult::Done;
        SharedFrame& slot = p.outbox[h % OutboxFrames];
        const auto* bytes = reinterpret_cast<const std::uint8_t*>(slot->data());
        const FlushResult r = SendRest(s, bytes, slot->size(), &p.frontSent);
        if (r != FlushResult::Done) return r;
        // Released before the slot is handed back, so the producer never
        // writes a slot that is still being read.
        slot.reset();
        p.frontSent = 0;
        p.head.store(h + 1, std::memory_order_release);
    }
}

}  // namespace

SharedFrame SharedFrame::Make(const std::string& bytes) noexcept {
    SharedFrame f;
    ServerState& st = serverState;
    // The first free copy from the start: the copies of the last few
    // messages are the ones freed again and again, so a steady tick reuses
    // the same few, grown already, and the rest of the pool stays untouched.
    for (std::size_t i = 0; i < st.frameCount; ++i) {
        PooledFrame& candidate = st.frames[i];
        // Acquire: the last holder's reads of the bytes are done.
        if (candidate.holds.load(std::memory_order_acquire) != 0) continue;
        try {
            candidate.bytes = bytes;  // within its capacity once grown: no allocation
        } catch (...) {
            return f;  // no memory to grow it: the caller goes on without a copy
        }
        // Free until now, and no other thread takes a free copy.
        candidate.holds.store(1, std::memory_order_relaxed);
        f.frame_ = &candidate;
        return f;
    }
    return f;
}

bool ReservePlaces(std::size_t count) noexcept {
    if (serverState.placeCount >= count) return true;
    Place* fresh = new (std::nothrow) Place[count];
    if (fresh == nullptr) return false;
    PooledFrame* pool = new (std::nothrow) PooledFrame[FramePoolSize(count)];
    if (pool == nullptr) {
        delete[] fresh;
        return false;
    }
    // The old places first: their slots hold copies of the old pool.
    serverState.places.reset(fresh);
    serverState.frames.reset(pool);
    serverState.frameCount = FramePoolSize(count);
    serverState.placeCount = count;
    // No thread of the server runs: nothing to order.
    serverState.used.store(0, std::memory_order_relaxed);
    serverState.classicClients.store(0, std::memory_order_relaxed);
    serverState.extendedClients.store(0, std::memory_order_relaxed);
    return true;
}

namespace {
std::atomic<std::size_t>& CountOf(int state) {
    return state == static_cast<int>(PlaceState::Extended) ? serverState.extendedClients
                                                            : serverState.classicClients;
}
}  // namespace

void EnterStream(Place& p, StreamVariant stream) {
    const PlaceState s = stream == StreamVariant::Extended ? PlaceState::Extended : PlaceState::Classic;
    // The counts are numbers only: no other memory hangs on them.
    CountOf(static_cast<int>(s)).fetch_add(1, std::memory_order_relaxed);
    p.state.store(static_cast<int>(s), std::memory_order_seq_cst);
}

bool LeaveStream(Place& p, PlaceState to) {
    // Sequentially consistent: the caller's next look at tickInside and the
    // tick's store of it before its look at the state see one another.
    const int was = p.state.exchange(static_cast<int>(to), std::memory_order_seq_cst);
    if (!Registered(was)) return false;
    CountOf(was).fetch_sub(1, std::memory_order_relaxed);
    return true;
}

bool TakeOffStream(Place& p) {
    int expected = p.state.load(std::memory_order_seq_cst);
    if (!Registered(expected)) return false;
    if (!p.state.compare_exchange_strong(expected, static_cast<int>(PlaceState::Dropped),
                                         std::memory_order_seq_cst)) {
        return false;
    }
    CountOf(expected).fetch_sub(1, std::memory_order_relaxed);
    return true;
}

void ShrinkUsed() {
    // All sequentially consistent: AddClient claims a place, then covers it
    // with used; this lowers used, then looks at the place again. So either
    // this sees the claim, or the claimer sees the lower used and raises it.
    std::size_t u = serverState.used.load(std::memory_order_seq_cst);
    while (u > 0 && serverState.places[u - 1].state.load(std::memory_order_seq_cst) ==
                        static_cast<int>(PlaceState::Free)) {
        if (!serverState.used.compare_exchange_weak(u, u - 1, std::memory_order_seq_cst)) continue;
        // Claimed between our look and our store (AddClient on another
        // thread found used still covering it): cover it again.
        if (serverState.places[u - 1].state.load(std::memory_order_seq_cst) !=
            static_cast<int>(PlaceState::Free)) {
            std::size_t now = u - 1;
            while (now < u && !serverState.used.compare_exchange_weak(now, u, std::memory_order_seq_cst)) {
            }
            return;
        }
        --u;
    }
}

std::int64_t NowMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

bool TryTakeWriter(Place& p) {
    bool expected = false;
    // Sequentially consistent: see Visit in frames.cpp. Also the acquire of
    // what the last holder sent and kept (frontSent, the Pong, the head).
    return p.writing.compare_exchange_strong(expected, true, std::memory_order_seq_cst);
}

void TakeWriter(Place& p) {
    while (!TryTakeWriter(p)) std::this_thread::yield();
}

// Sequentially consistent, as is OutboxEmpty's load of the tail that the
// holder makes next: see Visit in frames.cpp.
void ReleaseWriter(Place& p) { p.writing.store(false, std::memory_order_seq_cst); }

FlushResult SendRest(SocketHandle s, const std::uint8_t* bytes, std::size_t len, std::size_t* sent) {
    const long n = NetSend(s, bytes + *sent, len - *sent);
    if (n < 0) return FlushResult::Failed;
    *sent += static_cast<std::size_t>(n);
    return *sent == len ? FlushResult::Done : FlushResult::Blocked;
}

FlushResult Flush(Place& p, std::int64_t nowMs) {
    const FlushResult r = FlushItems(p);
    if (r == FlushResult::Done) {
        p.blockedSinceMs = 0;
    } else if (p.blockedSinceMs == 0) {
        p.blockedSinceMs = nowMs != 0 ? nowMs : 1;
    }
    p.heldBack.store(r == FlushResult::Blocked, std::memory_order_relaxed);
    return r;
}

bool OutboxEmpty(const Place& p) {
    return p.head.load(std::memory_order_relaxed) == p.tail.load(std::memory_order_seq_cst);
}

void ClearPlace(Place& p) {
    for (SharedFrame& f : p.outbox) f.reset();
    // The tick is out for good: the next one to look is a connection that
    // gets the place after this thread is joined, or the tick after the
    // place's next move onto the stream, both of which order these.
    p.head.store(0, std::memory_order_relaxed);
    p.tail.store(0, std::memory_order_relaxed);
    p.outboxFull.store(false, std::memory_order_relaxed);
    p.notTaking.store(false, std::memory_order_relaxed);
    p.frontSent = 0;
    p.pongLength = 0;
    p.pongSent = 0;
    p.blockedSinceMs = 0;
    p.heldBack.store(false, std::memory_order_relaxed);
}

void DropUnbegun(Place& p) {
    const std::uint32_t h = p.head.load(std::memory_order_relaxed);
    const std::uint32_t t = p.tail.load(std::memory_order_acquire);
    const std::uint32_t keep = h != t && p.frontSent != 0 ? h + 1 : h;
    for (std::uint32_t i = keep; i != t; ++i) p.outbox[i % OutboxFrames].reset();
    // The producer is out for good, so the consumer may take the tail back.
    p.tail.store(keep, std::memory_order_relaxed);
    if (p.pongSent == 0) p.pongLength = 0;
}

bool AddClient(SocketHandle s, StreamVariant stream) {
    if (serverState.places == nullptr && !ReservePlaces(64)) return false;
    if (!serverState.running.load(std::memory_order_seq_cst)) return false;
    for (std::size_t i = 0; i < serverState.placeCount; ++i) {
        Place& p = serverState.places[i];
        int expected = static_cast<int>(PlaceState::Free);
        if (!p.state.compare_exchange_strong(expected, static_cast<int>(PlaceState::Handshaking),
                                             std::memory_order_seq_cst)) {
            continue;
        }
        // Published to the tick by EnterStream's store of the state.
        p.socket.store(s, std::memory_order_relaxed);
        std::size_t used = serverState.used.load(std::memory_order_seq_cst);
        while (used < i + 1 && !serverState.used.compare_exchange_weak(used, i + 1, std::memory_order_seq_cst)) {
        }
        EnterStream(p, stream);
        return true;
    }
    return false;
}

std::size_t CountClients() {
    const ClientCounts c = CountClientsByStream();
    return c.classic + c.extended;
}

ClientCounts CountClientsByStream() {
    ClientCounts counts;
    counts.classic = serverState.classicClients.load(std::memory_order_relaxed);
    counts.extended = serverState.extendedClients.load(std::memory_order_relaxed);
    return counts;
}

std::size_t CountPlacesInUse() {
    std::size_t n = 0;
    const std::size_t used = serverState.used.load(std::memory_order_acquire);
    for (std::size_t i = 0; i < used; ++i) {
        if (serverState.places[i].state.load(std::memory_order_acquire) != static_cast<int>(PlaceState::Free)) ++n;
    }
    return n;
}

std::size_t RegisteredSockets(SocketHandle* out, std::size_t max) {
    std::size_t n = 0;
    const std::size_t used = serverState.used.load(std::memory_order_acquire);
    for (std::size_t i = 0; i < used && n < max; ++i) {
        Place& p = serverState.places[i];
        if (Registered(p.state.load(std::memory_order_acquire))) out[n++] = p.socket.load(std::memory_order_relaxed);
    }
    return n;
}

void CloseAllClients() {
    // The host's thread, on places that have no connection thread.
    const std::size_t used = serverState.used.load(std::memory_order_acquire);
    for (std::size_t i = 0; i < used; ++i) {
        Place& p = serverState.places[i];
        if (p.thread.joinable()) continue;
        const int st = p.state.load(std::memory_order_acquire);
        if (st == static_cast<int>(PlaceState::Free)) continue;
        if (Registered(st) && p.frontSent == 0 && p.pongSent == 0) {
            (void)NetSend(p.socket.load(std::memory_order_relaxed), kGoingAway, sizeof kGoingAway);
        }
        NetShutdown(p.socket.load(std::memory_order_relaxed));
        ClearPlace(p);
        p.socket.store(kInvalidSocket, std::memory_order_relaxed);
        LeaveStream(p, PlaceState::Free);
    }
    ShrinkUsed();
}

}  // namespace vantorra
