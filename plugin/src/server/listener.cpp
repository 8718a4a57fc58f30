#include "server/listener.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <cstdio>
#include <iterator>
#include <thread>
#include <utility>

#include "server/connection.h"
#include "server/frames.h"
#include "server/handshake.h"
#include "server/registry.h"

namespace vantorra {

namespace {

// Host thread only. Set by a successful start, cleared by stop, so that stop
// undoes exactly what a start set up and nothing else: an unbalanced
// WSACleanup would take Winsock away from the host's own use of it.
bool started = false;

std::atomic<int> failThreadStarts{0};
std::atomic<std::size_t> connectionLimit{MaxConnections};
std::atomic<std::int64_t> stopSendTimeMs{StopSendTime.count()};

// After an accept that failed although the listener was readable (out of
// descriptors, for one), the connection is still pending and the next wait
// would end at once: a short pause keeps the accept thread from spinning.
constexpr int kAcceptRetryPauseMs = 10;

bool TakeInjectedFailure() {
    int n = failThreadStarts.load();
    while (n > 0) {
        if (failThreadStarts.compare_exchange_weak(n, n - 1)) return true;
    }
    return false;
}

// Every thread of the server starts here, with every asynchronous signal
// blocked: a handler the simulator installed for SIGINT, SIGALRM or its own
// profiling signal must run on the simulator's threads, never on ours. A
// system out of threads throws std::system_error from std::thread's
// constructor; that must end neither the process nor reach the host, so it
// becomes a false result.
template <typename F, typename... Args>
bool StartThread(std::thread& out, F f, Args... args) noexcept {
    if (TakeInjectedFailure()) return false;
    NetSignalMask saved;
    NetBlockAsyncSignals(&saved);
    bool ok = true;
    try {
        out = std::thread(f, args...);
    } catch (...) {
        ok = false;
    }
    NetRestoreSignals(&saved);
    return ok;
}

void ConnectionThreadMain(ServerState* state, Place* place) noexcept {
    // The thread's start orders what HandOff stored before it.
    ServeConnection(state, place, place->socket.load(std::memory_order_relaxed),
                    place->acceptedAt + HandshakeTimeout);
    // Release: the place is clean; the join that follows orders the rest.
    place->finished.store(true, std::memory_order_release);
}

void JoinQuietly(std::thread& t) noexcept {
    if (!t.joinable()) return;
    try {
        t.join();
    } catch (...) {
        // Cannot happen for a thread that is not this one; if it did, a
        // joinable thread object must not be destroyed.
        t.detach();
    }
}

// Frees the places of connections that have ended, joining their threads, so
// that a long session does not pile up dead threads. Accept thread only.
void ReapFinished(ServerState* state) {
    const std::size_t used = state->used.load(std::memory_order_acquire);
    for (std::size_t i = 0; i < used; ++i) {
        Place& p = state->places[i];
        if (!p.finished.load(std::memory_order_acquire)) continue;
        JoinQuietly(p.thread);
        p.finished.store(false, std::memory_order_relaxed);
        p.socket.store(kInvalidSocket, std::memory_order_relaxed);
        // Ending to Free, published to the next claim (HandOff, AddClient).
        p.state.store(static_cast<int>(PlaceState::Free), std::memory_order_seq_cst);
    }
    ShrinkUsed();
}

enum class HandOffResult { Started, Full, Failed };

// Gives an accepted socket a place and a thread of its own. Full: every
// place is taken, the socket is left to the caller. Otherwise the socket is
// owned from here on: when no thread can be had it is closed here, as nobody
// else owns it yet. Places of ended connections stay taken until reaped:
// their threads are still there.
HandOffResult HandOff(ServerState* state, SocketHandle s,
                      std::chrono::steady_clock::time_point acceptedAt) noexcept {
    const std::size_t limit = std::min(connectionLimit.load(std::memory_order_relaxed), state->placeCount);
    std::size_t inUse = 0;
    for (std::size_t i = 0; i < state->used.load(std::memory_order_acquire); ++i) {
        if (state->places[i].state.load(std::memory_order_acquire) != static_cast<int>(PlaceState::Free)) ++inUse;
    }
    if (inUse >= limit) return HandOffResult::Full;
    for (std::size_t i = 0; i < limit; ++i) {
        Place& p = state->places[i];
        int expected = static_cast<int>(PlaceState::Free);
        // Sequentially consistent with ShrinkUsed's looks, as in AddClient.
        if (!p.state.compare_exchange_strong(expected, static_cast<int>(PlaceState::Handshaking),
                                             std::memory_order_seq_cst)) {
            continue;
        }
        // Ordered for the connection thread by its start.
        p.socket.store(s, std::memory_order_relaxed);
        p.acceptedAt = acceptedAt;
        p.finished.store(false, std::memory_order_relaxed);
        std::size_t used = state->used.load(std::memory_order_seq_cst);
        while (used < i + 1 && !state->used.compare_exchange_weak(used, i + 1, std::memory_order_seq_cst)) {
        }
        if (StartThread(p.thread, ConnectionThreadMain, state, &p)) return HandOffResult::Started;
        p.socket.store(kInvalidSocket, std::memory_order_relaxed);
        p.state.store(static_cast<int>(PlaceState::Free), std::memory_order_seq_cst);
        NetClose(s);
        return HandOffResult::Failed;
    }
    return HandOffResult::Full;
}

// A connection past the bound, answered by the accept thread itself.
struct FullAnswer {
    SocketHandle socket = kInvalidSocket;
    std::chrono::steady_clock::time_point deadline;
    std::size_t have = 0;
    bool answered = false;  // our answer went out: what comes now is read out
    std::size_t readOut = 0;  // bytes read out since
    char request[MaxRequestBytes];
};

void EndFullAnswer(FullAnswer& a) {
    NetShutdown(a.socket);
    NetClose(a.socket);
    a.socket = kInvalidSocket;
}

// Sends a whole answer without blocking; false when the socket took less
// (a fresh socket's buffer takes a few KiB at once, so only a client gone
// already makes it fail).
bool SendWhole(SocketHandle s, const void* bytes, std::size_t n) {
    return n > 0 && NetSend(s, bytes, n) == static_cast<long>(n);
}

// The fixed 503 to a connection that gets no answer of its own: the one
// past the answers under way, or one whose request is not whole in its
// time. One send and the end, nothing held: so that even a flood, or
// connections that trickle their requests to keep every answer busy, leave
// each client told that the plugin is there and full. What it sent so far
// is read off first, so that the close is an orderly end, not a reset that
// could destroy the answer.
void RefuseUnavailable(ServerState* state, SocketHandle s) {
    char scratch[4096];
    long n = 0;
    for (int reads = 0; reads < 4 && (n = NetRecv(s, scratch, sizeof scratch)) > 0; ++reads) {
    }
    // A client that has ended or reset its side has left: the answer would
    // go nowhere, and the log must not count it as told.
    const std::string_view r = UnavailableResponse();
    if (n != 0 && n != kNetError && SendWhole(s, r.data(), r.size())) {
        state->events.refusedUnavailable.fetch_add(1);
        NetShutdownSend(s);
    } else {
        state->events.closedUnanswered.fetch_add(1);
    }
    NetShutdown(s);
    NetClose(s);
}

// The 101 and, right behind it, Close 1013 "full": a browser's close event
// then shows the code, and the monitor page the reason. Any other request
// gets the answer it would get with a place.
void AnswerFull(ServerState* state, FullAnswer& a, const HandshakeRequest& request) {
    char answer[HandshakeResponseSize + MaxCloseFrame];
    const char* bytes = answer;
    std::size_t n = 0;
    std::atomic<unsigned>* count = &state->events.refusedNotWebSocket;
    if (request.status == HandshakeStatus::Accepted) {
        char response[HandshakeResponseSize];
        BuildHandshakeResponse(std::string_view(a.request + request.keyBegin, request.keyLength), response);
        std::memcpy(answer, response, sizeof response);
        std::uint8_t close[MaxCloseFrame];
        const std::size_t c = EncodeCloseFrame(kCloseTryAgainLater, "full", close);
        std::memcpy(answer + sizeof response, close, c);
        n = sizeof response + c;
        count = &state->events.refusedFull;
    } else {
        // Fixed bytes, longer than the 101's buffer (the 400's text).
        const std::string_view r = RefusalResponse(request.status);
        bytes = r.data();
        n = r.size();
    }
    if (!SendWhole(a.socket, bytes, n)) {
        state->events.closedUnanswered.fetch_add(1);
        EndFullAnswer(a);
        return;
    }
    count->fetch_add(1);
    NetShutdownSend(a.socket);
    a.answered = true;
}

// Takes what a connection past the bound sent; ends it when it is done.
void ProgressFullAnswer(ServerState* state, FullAnswer& a) {
    char scratch[4096];
    for (int reads = 0; reads < 4; ++reads) {
        char* into = a.answered ? scratch : a.request + a.have;
        const std::size_t room = a.answered ? sizeof scratch : sizeof a.request - a.have;
        const long n = NetRecv(a.socket, into, room);
        if (n == kNetWouldBlock) return;
        if (n <= 0) {
            // Gone before a whole request: it was told nothing.
            if (!a.answered) state->events.closedUnanswered.fetch_add(1);
            EndFullAnswer(a);
            return;
        }
        if (a.answered) {
            a.readOut += static_cast<std::size_t>(n);
            if (a.readOut > FullReadOutBytes) {
                EndFullAnswer(a);
                return;
            }
            continue;
        }
        const std::size_t before = a.have;
        a.have += static_cast<std::size_t>(n);
        try {
            const HandshakeRequest request = ReadHandshakeRequest(a.request, a.have, before);
            if (request.status == HandshakeStatus::NeedMore) continue;
            AnswerFull(state, a, request);
        } catch (...) {
            state->events.closedUnanswered.fetch_add(1);
            EndFullAnswer(a);
        }
        if (a.socket == kInvalidSocket) return;
    }
}

// A connection past the bound whose time is up.
void ExpireFullAnswer(ServerState* state, FullAnswer& a) {
    if (a.answered) {
        EndFullAnswer(a);
        return;
    }
    const SocketHandle s = a.socket;
    a.socket = kInvalidSocket;
    RefuseUnavailable(state, s);
}

}  // namespace

void AcceptLoop(ServerState* state) {
    // On this thread's stack: the answers past the bound cost no thread.
    FullAnswer full[FullAnswers];
    SocketHandle handles[1 + FullAnswers];
    std::size_t which[1 + FullAnswers];
    bool readable[1 + FullAnswers];
    while (state->running.load()) {
        ReapFinished(state);
        const auto now = std::chrono::steady_clock::now();
        std::size_t n = 0;
        handles[n++] = state->listenSocket.load();
        auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(AcceptWaitTimeout);
        for (std::size_t i = 0; i < FullAnswers; ++i) {
            FullAnswer& a = full[i];
            if (a.socket == kInvalidSocket) continue;
            if (a.deadline <= now) {
                ExpireFullAnswer(state, a);
                continue;
            }
            wait = std::min(wait, std::chrono::ceil<std::chrono::milliseconds>(a.deadline - now));
            which[n] = i;
            handles[n++] = a.socket;
        }
        NetWait w = NetWaitReadableAny(handles, n, readable, &state->wake, static_cast<int>(wait.count()));
        if (w == NetWait::Woken || w == NetWait::Timeout) continue;
        if (w == NetWait::Readable) {
            for (std::size_t k = 1; k < n; ++k) {
                if (readable[k]) ProgressFullAnswer(state, full[which[k]]);
            }
            if (!readable[0]) continue;
        }
        SocketHandle s = kInvalidSocket;
        if (w == NetWait::Readable) s = NetAccept(state->listenSocket.load());
        if (s == kInvalidSocket) {
            NetWaitReadable(kInvalidSocket, &state->wake, kAcceptRetryPauseMs);
            continue;
        }
        const auto acceptedAt = std::chrono::steady_clock::now();
        // Handed on even if stop has begun meanwhile: the connection's
        // thread finds the waker signalled and ends at once, and stop joins
        // it, so no socket is left without an owner.
        HandOffResult r = HandOff(state, s, acceptedAt);
        if (r == HandOffResult::Full) {
            // Ended connections may be holding places until reaped.
            ReapFinished(state);
            r = HandOff(state, s, acceptedAt);
        }
        if (r != HandOffResult::Full) continue;
        FullAnswer* slot = nullptr;
        for (FullAnswer& a : full) {
            if (a.socket == kInvalidSocket) {
                slot = &a;
                break;
            }
        }
        // Beyond the answers under way: the fixed 503 and the end at once, so
        // a flood costs no thread and holds no descriptor beyond these.
        if (slot == nullptr) {
            RefuseUnavailable(state, s);
            continue;
        }
        slot->socket = s;
        slot->deadline = acceptedAt + FullAnswerTime;
        slot->have = 0;
        slot->answered = false;
        slot->readOut = 0;
        // Real clients send the request with the connection: often it is there.
        ProgressFullAnswer(state, *slot);
    }
    // Stop: the plugin is going, not full; the ones not yet answered are told
    // nothing.
    for (FullAnswer& a : full) {
        if (a.socket == kInvalidSocket) continue;
        if (!a.answered) state->events.closedUnanswered.fetch_add(1);
        EndFullAnswer(a);
    }
}

bool StartServerOnPort(std::uint16_t port, NetError* why) {
    NetError ignored;
    if (why == nullptr) why = &ignored;
    why->text[0] = '\0';
    if (started) {  // one server at a time; stop first
        std::snprintf(why->text, sizeof why->text, "the server is already running");
        return false;
    }
    ServerState* state = &serverState;
    if (!ReservePlaces(std::max(connectionLimit.load(), MaxConnections))) {
        std::snprintf(why->text, sizeof why->text, "out of memory");
        return false;
    }
    if (!NetStartup(why)) return false;
    if (!NetWakerOpen(&state->wake, why)) {
        NetCleanup();
        return false;
    }
    SocketHandle l = NetListen(ServerAddress, port, ListenBacklog, why);
    if (l == kInvalidSocket) {
        NetWakerClose(&state->wake);
        NetCleanup();
        return false;
    }
    state->listenSocket.store(l);
    // Before the thread exists, so that it sees true from its first test on.
    state->running.exchange(true);
    if (!StartThread(state->acceptThread, AcceptLoop, state)) {
        std::snprintf(why->text, sizeof why->text, "no thread could be started (out of resources)");
        state->running.exchange(false);
        state->listenSocket.store(kInvalidSocket);
        NetClose(l);
        NetWakerClose(&state->wake);
        NetCleanup();
        return false;
    }
    started = true;
    return true;
}

bool StartServer(NetError* why) { return StartServerOnPort(ServerPort, why); }

void StopServer() {
    if (!started) return;
    started = false;
    ServerState* state = &serverState;

    // From here a handshake that ends gets Close 1001 instead of a place.
    state->stopDeadlineMs.store(NowMs() + stopSendTimeMs.load(std::memory_order_relaxed),
                                std::memory_order_relaxed);
    state->running.exchange(false, std::memory_order_seq_cst);
    // Every wait of every server thread, under way or to come, ends at once:
    // each registered connection sends what waits for it if its socket takes
    // it now, then its Close 1001, and releases its socket.
    NetWakerSignal(&state->wake);

    // The listener is closed only once its thread cannot pass it to a wait
    // or an accept any more: its number could be reused at once.
    JoinQuietly(state->acceptThread);
    SocketHandle l = state->listenSocket.exchange(kInvalidSocket);
    if (l != kInvalidSocket) NetClose(l);

    // The accept thread is gone, so only this thread touches the records.
    const std::size_t used = state->used.load(std::memory_order_acquire);
    for (std::size_t i = 0; i < used; ++i) {
        Place& p = state->places[i];
        if (!p.thread.joinable()) continue;
        JoinQuietly(p.thread);  // orders everything the thread did
        p.finished.store(false, std::memory_order_relaxed);
        p.socket.store(kInvalidSocket, std::memory_order_relaxed);
        p.state.store(static_cast<int>(PlaceState::Free), std::memory_order_seq_cst);
    }

    // Places a test gave sockets of its own, with no thread: 1001 and the end.
    CloseAllClients();

    NetWakerClose(&state->wake);
    NetCleanup();
}

std::uint16_t ListeningPort() {
    SocketHandle l = serverState.listenSocket.load();
    return l == kInvalidSocket ? 0 : NetLocalPort(l);
}

void FailThreadStartsForTesting(int count) { failThreadStarts.store(count); }

void SetStopSendTimeForTesting(std::chrono::milliseconds time) {
    stopSendTimeMs.store(time.count() == 0 ? StopSendTime.count() : time.count());
}

void SetConnectionLimitForTesting(std::size_t limit) {
    connectionLimit.store(limit == 0 ? MaxConnections : limit);
}

}  // namespace vantorra
