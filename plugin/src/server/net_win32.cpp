// The socket layer on Winsock 2.2.
//
// Waits do not use select(). Winsock's select() does not return when another
// thread shuts its socket down (seen under Wine 8; closing the socket would
// wake it, but only the owner may close). A connection that Broadcast drops
// would then keep its thread until the peer closed or the server stopped. So
// each wait ties the socket to an event object of its own (WSAEventSelect) and
// lists itself in `waiters`; NetShutdown sets the event of every wait on the
// socket it shuts down. The server's waker is a manual-reset event, waited on
// beside it; NetWaker's one Windows word, `sock`, holds its handle.
//
// A socket has one event tie at a time, so one socket is waited on by one
// thread at a time, as the server does: its connection thread, or the accept
// thread for the listener.
#include "server/net.h"

#include <winsock2.h>
#include <ws2tcpip.h>

#include <climits>
#include <cstdio>

namespace vantorra {

namespace {

// One NetWaitReadable in progress. Lives on the waiting thread's stack, so
// listing a wait costs no allocation and cannot fail.
struct Waiter {
    SOCKET sock;
    HANDLE event;
    Waiter* next;
};

SRWLOCK waitersLock = SRWLOCK_INIT;
Waiter* waiters = nullptr;

void ListWaiter(Waiter* w) {
    AcquireSRWLockExclusive(&waitersLock);
    w->next = waiters;
    waiters = w;
    ReleaseSRWLockExclusive(&waitersLock);
}

void UnlistWaiter(Waiter* w) {
    AcquireSRWLockExclusive(&waitersLock);
    for (Waiter** p = &waiters; *p != nullptr; p = &(*p)->next) {
        if (*p == w) {
            *p = w->next;
            break;
        }
    }
    ReleaseSRWLockExclusive(&waitersLock);
}

// Winsock takes int lengths.
int ClampLength(std::size_t len) {
    return len > static_cast<std::size_t>(INT_MAX) ? INT_MAX : static_cast<int>(len);
}

bool SetNonBlocking(SOCKET s) {
    u_long on = 1;
    return ioctlsocket(s, FIONBIO, &on) == 0;
}

bool SetNotInherited(SOCKET s) {
    return SetHandleInformation(reinterpret_cast<HANDLE>(s), HANDLE_FLAG_INHERIT, 0) != 0;
}

HANDLE WakerEvent(const NetWaker* w) {
    return reinterpret_cast<HANDLE>(w->sock);
}

constexpr std::uintptr_t kNoWaker = static_cast<std::uintptr_t>(~static_cast<std::uintptr_t>(0));

// The two failures a pilot can act on get plain words of ours; the rest the
// system's own (FormatMessage), begun in lower case, without the closing
// full stop and line end. A refused port on Windows is most often one that
// Hyper-V, WSL or Docker reserved for themselves: the words say where to look.
void SetError(NetError* why, DWORD err) {
    if (why == nullptr) return;
    if (err == WSAEADDRINUSE) {
        std::snprintf(why->text, sizeof why->text, "address already in use");
        return;
    }
    if (err == WSAEACCES) {
        std::snprintf(why->text, sizeof why->text,
                      "permission denied (reserved? see netsh int ipv4 show excludedportrange protocol=tcp)");
        return;
    }
    DWORD n = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, err,
                             MAKELANGID(LANG_NEUTRAL, SUBLANG_DEFAULT), why->text,
                             static_cast<DWORD>(sizeof why->text), nullptr);
    if (n == 0) {
        std::snprintf(why->text, sizeof why->text, "error %lu", static_cast<unsigned long>(err));
        return;
    }
    while (n > 0 && (why->text[n - 1] == '\r' || why->text[n - 1] == '\n' || why->text[n - 1] == '.' ||
                     why->text[n - 1] == ' ')) {
        why->text[--n] = '\0';
    }
    if (why->text[0] >= 'A' && why->text[0] <= 'Z') why->text[0] = static_cast<char>(why->text[0] - 'A' + 'a');
}

}  // namespace

bool NetStartup(NetError* why) {
    // Under Wine 8, a ws2_32.dll that is unloaded (this plugin was its last
    // user) and loaded again hands out sockets that are no sockets
    // (WSAENOTSOCK), so a plugin reload could never listen again. Pinned, it
    // stays loaded; a simulator that uses Winsock itself keeps it anyway.
    HMODULE ws2;
    GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_PIN, L"ws2_32.dll", &ws2);
    WSADATA data;
    const int started = WSAStartup(MAKEWORD(2, 2), &data);
    if (started != 0) {
        SetError(why, static_cast<DWORD>(started));
        return false;
    }
    if (LOBYTE(data.wVersion) != 2 || HIBYTE(data.wVersion) != 2) {
        WSACleanup();
        SetError(why, WSAVERNOTSUPPORTED);
        return false;
    }
    return true;
}

void NetCleanup() {
    WSACleanup();
}

SocketHandle NetListen(const char* ipv4, std::uint16_t port, int backlog, NetError* why) {
    sockaddr_in addr = {};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(port);
    addr.sin_addr.s_addr = inet_addr(ipv4);
    if (addr.sin_addr.s_addr == INADDR_NONE) {
        SetError(why, WSAEINVAL);
        return kInvalidSocket;
    }
    // Each failure below keeps its reason before the close can change it.
    const auto fail = [why](SOCKET s) {
        SetError(why, static_cast<DWORD>(WSAGetLastError()));
        if (s != INVALID_SOCKET) closesocket(s);
        return kInvalidSocket;
    };

    // Not inherited from the first instant: the host may start a process
    // from another thread at any time.
    SOCKET s = WSASocketW(AF_INET, SOCK_STREAM, IPPROTO_TCP, nullptr, 0, WSA_FLAG_NO_HANDLE_INHERIT);
    if (s == INVALID_SOCKET) {
        // Windows before 7 SP1 refuses the flag; there the handle is made
        // non-inheritable right after.
        s = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
        if (s == INVALID_SOCKET) return fail(s);
        if (!SetNotInherited(s)) {
            SetError(why, GetLastError());
            closesocket(s);
            return kInvalidSocket;
        }
    }
    // SO_REUSEADDR on Windows would let another process bind the same port
    // and take connections over; the exclusive bind makes a taken port fail
    // the start instead.
    BOOL on = TRUE;
    if (setsockopt(s, SOL_SOCKET, SO_EXCLUSIVEADDRUSE, reinterpret_cast<const char*>(&on), sizeof on) != 0) {
        return fail(s);
    }
    if (!SetNonBlocking(s)) return fail(s);
    if (bind(s, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0) return fail(s);
    if (listen(s, backlog) != 0) return fail(s);
    return static_cast<SocketHandle>(s);
}

std::uint16_t NetLocalPort(SocketHandle s) {
    sockaddr_in addr = {};
    int len = sizeof addr;
    if (getsockname(static_cast<SOCKET>(s), reinterpret_cast<sockaddr*>(&addr), &len) != 0) return 0;
    if (addr.sin_family != AF_INET) return 0;
    return ntohs(addr.sin_port);
}

SocketHandle NetAccept(SocketHandle listener) {
    SOCKET s = accept(static_cast<SOCKET>(listener), nullptr, nullptr);
    if (s == INVALID_SOCKET) return kInvalidSocket;
    // An accepted socket is inheritable whatever the listener was. Making it
    // not so is worth a try but no reason to refuse the client: some layered
    // providers (security or VPN software) hand out socket handles that are
    // no kernel handles, and there the call fails on every socket.
    (void)SetNotInherited(s);
    if (!SetNonBlocking(s)) {
        closesocket(s);
        return kInvalidSocket;
    }
    BOOL on = TRUE;
    if (setsockopt(s, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&on), sizeof on) != 0) {
        closesocket(s);
        return kInvalidSocket;
    }
    // Fixing it turns the system's growing of it off; failing costs only that.
    int sendBuffer = SocketSendBuffer;
    (void)setsockopt(s, SOL_SOCKET, SO_SNDBUF, reinterpret_cast<const char*>(&sendBuffer), sizeof sendBuffer);
    return static_cast<SocketHandle>(s);
}

bool NetWakerOpen(NetWaker* w, NetError* why) {
    // Manual reset: once set it stays set, so every wait, present and to
    // come, sees it until the waker is closed.
    HANDLE e = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    if (e == nullptr) {
        SetError(why, GetLastError());
        return false;
    }
    w->sock = reinterpret_cast<std::uintptr_t>(e);
    return true;
}

void NetWakerSignal(NetWaker* w) {
    if (w->sock != kNoWaker) SetEvent(WakerEvent(w));
}

void NetWakerClose(NetWaker* w) {
    if (w->sock == kNoWaker) return;
    CloseHandle(WakerEvent(w));
    w->sock = kNoWaker;
}

namespace {

// Waits on the waker (when there is one) and the socket's event (when there
// is one). The waker comes first: when both are set, stop wins.
NetWait WaitEvents(const NetWaker* w, HANDLE socketEvent, int timeoutMs) {
    HANDLE handles[2];
    DWORD count = 0;
    if (w != nullptr && w->sock != kNoWaker) handles[count++] = WakerEvent(w);
    if (socketEvent != nullptr) handles[count++] = socketEvent;
    DWORD ms = timeoutMs < 0 ? INFINITE : static_cast<DWORD>(timeoutMs);
    if (count == 0) {
        Sleep(ms);
        return NetWait::Timeout;
    }
    DWORD r = WaitForMultipleObjects(count, handles, FALSE, ms);
    if (r == WAIT_TIMEOUT) return NetWait::Timeout;
    if (r >= WAIT_OBJECT_0 + count) return NetWait::Error;
    return handles[r - WAIT_OBJECT_0] == socketEvent ? NetWait::Readable : NetWait::Woken;
}

}  // namespace

NetWait NetWaitReadable(SocketHandle s, const NetWaker* w, int timeoutMs, bool orWritable) {
    if (s == kInvalidSocket) return WaitEvents(w, nullptr, timeoutMs);
    SOCKET sock = static_cast<SOCKET>(s);
    HANDLE event = WSACreateEvent();
    if (event == WSA_INVALID_EVENT) return NetWait::Error;
    // Signals at once when the socket is already readable, a connection is
    // already pending or the peer has already closed.
    // FD_WRITE is signalled at once when the socket has room, and after a
    // send that would have blocked only once room is back.
    const long events = FD_READ | FD_ACCEPT | FD_CLOSE | (orWritable ? FD_WRITE : 0);
    if (WSAEventSelect(sock, event, events) != 0) {
        WSACloseEvent(event);
        return NetWait::Error;
    }
    Waiter self = {sock, event, nullptr};
    ListWaiter(&self);

    // A shutdown that came before this wait was listed has set no event;
    // the socket itself tells (a listener answers WSAENOTCONN instead).
    char probe;
    if (recv(sock, &probe, 1, MSG_PEEK) == SOCKET_ERROR && WSAGetLastError() == WSAESHUTDOWN) {
        SetEvent(event);
    }
    NetWait result = WaitEvents(w, event, timeoutMs);

    UnlistWaiter(&self);
    // Untied, the socket stays non-blocking; nothing else of it changes.
    WSAEventSelect(sock, nullptr, 0);
    WSACloseEvent(event);
    return result;
}

// One event for every socket: the accept thread alone waits here, on the
// listener and the connections it answers itself, none of which another
// thread shuts down, so no waiter is listed. Which socket it was is asked of
// each afterwards.
NetWait NetWaitReadableAny(const SocketHandle* s, std::size_t n, bool* readable, const NetWaker* w,
                           int timeoutMs) {
    if (n > NetWaitMost) return NetWait::Error;
    HANDLE event = WSACreateEvent();
    if (event == WSA_INVALID_EVENT) return NetWait::Error;
    std::size_t tied = 0;
    NetWait result = NetWait::Error;
    for (; tied < n; ++tied) {
        if (WSAEventSelect(static_cast<SOCKET>(s[tied]), event, FD_READ | FD_ACCEPT | FD_CLOSE) != 0) break;
    }
    if (tied == n) result = WaitEvents(w, event, timeoutMs);
    for (std::size_t i = 0; i < tied; ++i) {
        SOCKET sock = static_cast<SOCKET>(s[i]);
        WSANETWORKEVENTS happened = {};
        readable[i] = WSAEnumNetworkEvents(sock, nullptr, &happened) == 0 && happened.lNetworkEvents != 0;
        // Untied, the socket stays non-blocking; nothing else of it changes.
        WSAEventSelect(sock, nullptr, 0);
    }
    WSACloseEvent(event);
    return result;
}

long NetRecv(SocketHandle s, void* buf, std::size_t len) {
    int n = recv(static_cast<SOCKET>(s), static_cast<char*>(buf), ClampLength(len), 0);
    if (n != SOCKET_ERROR) return n;
    return WSAGetLastError() == WSAEWOULDBLOCK ? kNetWouldBlock : kNetError;
}

long NetSend(SocketHandle s, const void* buf, std::size_t len) {
    // Winsock raises no signal; the socket is non-blocking, so a full buffer
    // answers WSAEWOULDBLOCK instead of waiting.
    int n = send(static_cast<SOCKET>(s), static_cast<const char*>(buf), ClampLength(len), 0);
    if (n != SOCKET_ERROR) return n;
    return WSAGetLastError() == WSAEWOULDBLOCK ? 0 : kNetError;
}

// Windows tells a connection's receive queue only through its extended
// statistics (GetPerTcpConnectionEStats), which must be switched on for the
// connection by an administrator; it keeps the rule every system has.
bool NetPeerReadingOf(SocketHandle, NetPeerReading*) { return false; }

void NetShutdown(SocketHandle s) {
    SOCKET sock = static_cast<SOCKET>(s);
    shutdown(sock, SD_BOTH);
    // After the shutdown, so that a wait listed from here on finds the
    // socket shut down by its probe, and one listed before is set here.
    // Only tried: the tick shuts sockets down, and it never waits on a lock
    // that a connection thread holds while it lists or unlists its wait. A
    // wait missed so ends at its own timeout (a registered connection looks
    // at least every 250 ms), and its next wait's probe finds the shutdown.
    if (!TryAcquireSRWLockShared(&waitersLock)) return;
    for (Waiter* w = waiters; w != nullptr; w = w->next) {
        if (w->sock == sock) SetEvent(w->event);
    }
    ReleaseSRWLockShared(&waitersLock);
}

// Wakes no wait: the socket stays readable for its own thread.
void NetShutdownSend(SocketHandle s) {
    shutdown(static_cast<SOCKET>(s), SD_SEND);
}

void NetClose(SocketHandle s) {
    closesocket(static_cast<SOCKET>(s));
}

void NetCloseAtStop(SocketHandle s, int graceMs) {
    SOCKET sock = static_cast<SOCKET>(s);
    shutdown(sock, SD_SEND);
    // Real clients answer a Close at once and then see our end; one that has
    // not closed within the grace is not reading, and loses nothing it would
    // have read.
    const ULONGLONG deadline = GetTickCount64() + static_cast<ULONGLONG>(graceMs > 0 ? graceMs : 0);
    char buf[512];
    for (;;) {
        const ULONGLONG now = GetTickCount64();
        if (now >= deadline) break;
        const NetWait w = NetWaitReadable(s, nullptr, static_cast<int>(deadline - now));
        if (w != NetWait::Readable) break;
        const int n = recv(sock, buf, sizeof buf, 0);
        if (n > 0) continue;
        if (n == SOCKET_ERROR && WSAGetLastError() == WSAEWOULDBLOCK) continue;
        break;  // the peer's close, or the connection is gone already
    }
    // A zero linger makes closesocket reset the connection instead of
    // leaving it in FIN_WAIT or TIME_WAIT on our port.
    linger abort = {1, 0};
    setsockopt(sock, SOL_SOCKET, SO_LINGER, reinterpret_cast<const char*>(&abort), sizeof abort);
    closesocket(sock);
}

// Windows delivers no asynchronous signals to threads (a console Ctrl-C
// runs on a thread of its own), so there is nothing to block.
void NetBlockAsyncSignals(NetSignalMask*) {}
void NetRestoreSignals(const NetSignalMask*) {}

}  // namespace vantorra
