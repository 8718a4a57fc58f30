#include "server/listener.h"

#include <atomic>
#include <cstdio>
#include <iterator>
#include <list>
#include <mutex>
#include <thread>
#include <utility>

#include "server/connection.h"
#include "server/registry.h"

namespace vantorra {

namespace {

// Host thread only. Set by a successful start, cleared by stop, so that stop
// undoes exactly what a start set up and nothing else: an unbalanced
// WSACleanup would take Winsock away from the host's own use of it.
bool started = false;

std::atomic<int> failThreadStarts{0};
std::atomic<std::size_t> connectionLimit{MaxConnections};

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

void ConnectionThreadMain(ServerState* state, ClientConnection* conn) noexcept {
    ServeConnection(state, conn->socket, conn->acceptedAt + HandshakeTimeout);
    try {
        std::lock_guard<std::mutex> lock(state->clientLock);
        conn->finished = true;
    } catch (...) {
        // Not marked: it is joined at stop instead of by the accept thread.
    }
}

// Joins the threads of connections that have ended, so a long session does
// not pile up dead threads. The joins happen with no lock held.
void ReapFinished(ServerState* state) {
    std::list<ClientConnection> done;
    {
        std::lock_guard<std::mutex> lock(state->clientLock);
        auto& all = state->connections;
        for (auto it = all.begin(); it != all.end();) {
            auto next = std::next(it);
            if (it->finished) done.splice(done.end(), all, it);
            it = next;
        }
    }
    for (ClientConnection& c : done) {
        if (c.thread.joinable()) c.thread.join();
    }
}

enum class HandOffResult { Started, Full, Failed };

// Gives an accepted socket a record and a thread of its own. Full: the
// bound is reached, the socket is left to the caller. Otherwise the socket
// is owned from here on: when a record or a thread cannot be had it is
// closed here, as nobody else owns it yet. Records of ended connections
// still count until reaped: their threads are still there.
HandOffResult HandOff(ServerState* state, SocketHandle s,
                      std::chrono::steady_clock::time_point acceptedAt) noexcept {
    std::list<ClientConnection>::iterator conn;
    try {
        std::lock_guard<std::mutex> lock(state->clientLock);
        if (state->connections.size() >= connectionLimit.load()) return HandOffResult::Full;
        state->connections.emplace_back();
        conn = std::prev(state->connections.end());
        conn->socket = s;
        conn->acceptedAt = acceptedAt;
    } catch (...) {
        NetClose(s);
        return HandOffResult::Failed;
    }
    // Only this thread and stop (after joining this thread) touch the
    // record's thread object, so it is set without the lock.
    if (StartThread(conn->thread, ConnectionThreadMain, state, &*conn)) return HandOffResult::Started;
    try {
        std::lock_guard<std::mutex> lock(state->clientLock);
        state->connections.erase(conn);
    } catch (...) {
        // The record stays, holding no thread; stop drops it.
    }
    NetClose(s);
    return HandOffResult::Failed;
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

}  // namespace

void AcceptLoop(ServerState* state) {
    while (state->running.load()) {
        try {
            ReapFinished(state);
        } catch (...) {
            // The lock failed: try again on the next pass.
        }
        const int waitMs = static_cast<int>(AcceptWaitTimeout.count());
        NetWait w = NetWaitReadable(state->listenSocket.load(), &state->wake, waitMs);
        if (w == NetWait::Woken || w == NetWait::Timeout) continue;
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
            try {
                ReapFinished(state);
            } catch (...) {
            }
            r = HandOff(state, s, acceptedAt);
        }
        // One too many: closed at once, so a flood costs no thread and
        // holds no descriptor beyond this one, for an instant. Nothing is
        // sent; a client that retries gets in once a place is free.
        if (r == HandOffResult::Full) NetClose(s);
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

    // From here AddClient refuses.
    state->running.exchange(false);
    // Every registered client gets its Close before anything wakes its
    // connection thread, which would otherwise end the connection first.
    try {
        CloseAllClients();
    } catch (...) {
        // The lock failed: no Close, but the waker below still ends every
        // connection, and each thread closes its own socket.
    }
    // Every wait of every server thread, under way or to come, ends at once.
    NetWakerSignal(&state->wake);

    // The listener is closed only once its thread cannot pass it to a wait
    // or an accept any more: its number could be reused at once.
    JoinQuietly(state->acceptThread);
    SocketHandle l = state->listenSocket.exchange(kInvalidSocket);
    if (l != kInvalidSocket) NetClose(l);

    std::list<ClientConnection> all;
    try {
        std::lock_guard<std::mutex> lock(state->clientLock);
        all.splice(all.end(), state->connections);
    } catch (...) {
        // The lock failed: the records stay where they are and their
        // threads are joined there.
        for (ClientConnection& c : state->connections) JoinQuietly(c.thread);
    }
    // With no lock held: the threads take it on their way out. Each closes
    // its own socket before it ends.
    for (ClientConnection& c : all) JoinQuietly(c.thread);

    NetWakerClose(&state->wake);
    NetCleanup();
}

std::uint16_t ListeningPort() {
    SocketHandle l = serverState.listenSocket.load();
    return l == kInvalidSocket ? 0 : NetLocalPort(l);
}

void FailThreadStartsForTesting(int count) { failThreadStarts.store(count); }

void SetConnectionLimitForTesting(std::size_t limit) {
    connectionLimit.store(limit == 0 ? MaxConnections : limit);
}

}  // namespace vantorra
