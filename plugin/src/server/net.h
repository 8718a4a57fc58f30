// The one place that knows which operating system's sockets are underneath.
// Everything above this header reads the same on POSIX and on Winsock.
//
// Rules every function here keeps, because the plugin lives in the host's process:
//  - no call blocks except NetWaitReadable, and that one only as long as asked;
//  - no call raises SIGPIPE or any other signal;
//  - no call throws;
//  - a descriptor is never inherited by a child process the host starts.
#pragma once

#include <cstddef>
#include <cstdint>

namespace vantorra {

#if defined(_WIN32)
using SocketHandle = std::uintptr_t;  // Winsock's SOCKET
#else
using SocketHandle = int;
#endif
// All bits set: INVALID_SOCKET on Winsock, -1 on POSIX.
constexpr SocketHandle kInvalidSocket = static_cast<SocketHandle>(~static_cast<SocketHandle>(0));

// Why a call failed, in words fit for the host's log: "address already in
// use", "permission denied", or else the system's own words for the error.
// Filled only by a call that fails; empty otherwise.
struct NetError {
    char text[160];
};

// Initialises the socket library (Winsock 2.2); true on POSIX.
bool NetStartup(NetError* why = nullptr);
// Releases it once per NetStartup call; nothing on POSIX.
void NetCleanup();

// Opens a TCP listener on the IPv4 address (dotted text) and port, with the
// platform's rebinding rule (SO_REUSEADDR on POSIX so a restart rebinds at
// once, SO_EXCLUSIVEADDRUSE on Windows so no other process can take the port
// over). Returns kInvalidSocket, with nothing left open, when any step
// fails, and then says why in *why (when given).
SocketHandle NetListen(const char* ipv4, std::uint16_t port, int backlog, NetError* why = nullptr);

// The local port a socket is bound to, 0 when it cannot be told.
std::uint16_t NetLocalPort(SocketHandle s);

// The send buffer of an accepted socket, fixed so that the system does not
// grow it: what a client that stopped reading can leave queued in the
// simulator's process is this (Linux doubles it, bookkeeping included), not
// megabytes: some seconds of messages at the tick's rate, after which the
// outbox and StaleTime take over. Several of the largest messages fit, so a
// reading client never waits; a larger frame goes on at the next ticks.
constexpr int SocketSendBuffer = 8 * 1024;

// Takes one pending connection without waiting; kInvalidSocket when there is
// none or it failed. The accepted socket is ready for NetRecv/NetSend: no
// SIGPIPE, no Nagle delay, a send buffer of SocketSendBuffer, not inherited
// by children.
SocketHandle NetAccept(SocketHandle listener);

// One wake signal per server, shared by every wait. Once signalled, every
// NetWaitReadable given it returns NetWait::Woken at once, until closed.
struct NetWaker {
#if defined(_WIN32)
    std::uintptr_t sock = static_cast<std::uintptr_t>(~static_cast<std::uintptr_t>(0));
#else
    int readFd = -1;
    int writeFd = -1;
#endif
};
bool NetWakerOpen(NetWaker* w, NetError* why = nullptr);
void NetWakerSignal(NetWaker* w);
void NetWakerClose(NetWaker* w);

enum class NetWait { Readable, Woken, Timeout, Error };

// Waits until the socket has something to read (data, an orderly close, an
// error or a shutdown), the waker is signalled, or timeoutMs passes (-1: no
// limit). A waker of nullptr is not waited on. Works for any descriptor
// number (no FD_SETSIZE limit on POSIX). When the waker is signalled the
// result is Woken, even if the socket is readable as well. A socket of
// kInvalidSocket is not waited on: the call is then a pause that the waker
// cuts short (Woken) or that ends with Timeout.
//
// orWritable: the wait also ends when the socket has room to send again,
// reported as Readable too (the caller tries both, neither blocks): for a
// connection that holds bytes its socket would not take.
NetWait NetWaitReadable(SocketHandle s, const NetWaker* w, int timeoutMs, bool orWritable = false);

// The same for up to NetWaitMost sockets at once (none of them kInvalidSocket),
// for the one thread that waits on several: on Readable, readable[i] tells
// which. A socket waited on here must not be shut down by another thread.
constexpr std::size_t NetWaitMost = 16;
NetWait NetWaitReadableAny(const SocketHandle* s, std::size_t n, bool* readable, const NetWaker* w,
                           int timeoutMs);

// Reads without blocking: >0 bytes read, 0 orderly close by the peer,
// kNetWouldBlock when nothing is there yet, kNetError on any error.
constexpr long kNetWouldBlock = -2;
constexpr long kNetError = -1;
long NetRecv(SocketHandle s, void* buf, std::size_t len);

// Sends without blocking and without SIGPIPE: the number of bytes the socket
// took (0 to len; fewer than len means its buffer was full), or kNetError.
long NetSend(SocketHandle s, const void* buf, std::size_t len);

// How far the program at the other end of a loopback connection has read
// what we sent it. Its kernel acknowledges our bytes into its receive buffer
// whether the program reads them or not, and with the system's default
// buffers it takes minutes of messages before anything waits in ours: only
// the peer's own socket, which is on this machine, tells whether its
// program is reading.
struct NetPeerReading {
    std::uint64_t read;    // bytes its program has read since the connection began
    std::uint32_t unread;  // bytes its kernel holds that its program has not read yet
};
// False where the system does not tell (here only Linux does, through
// sock_diag, since 4.1), or when the peer's socket is gone. A few calls
// that do not wait but for the sockets' locks; our socket's is taken, so
// only the writer token's holder calls it.
bool NetPeerReadingOf(SocketHandle s, NetPeerReading* out);

// Shuts the socket down in both directions without releasing the handle:
// wakes a thread waiting on it (on Windows, unless another thread is just
// then starting or ending a wait: that wait then ends at its timeout), and
// the peer sees the connection end. Never waits.
void NetShutdown(SocketHandle s);

// Ends our sending side only (the peer reads the end after our last bytes)
// and leaves the socket readable: for answering a request and then reading
// out what the peer still sends, so that the close does not reset the
// connection and take the answer with it before the peer has read it.
void NetShutdownSend(SocketHandle s);

// Releases the handle. Only the socket's owner calls this, once.
void NetClose(SocketHandle s);

// Ends and releases a connection when the server stops, so that the next
// start (a plugin reload) can bind its port again at once. On Windows a port
// bound with SO_EXCLUSIVEADDRUSE cannot be bound again while a connection
// accepted on it is still active, and it is not said whether TIME_WAIT counts:
// so there the end of our sending side is followed by a wait of at most
// graceMs for the peer's close (reading out what it still sends, its answer
// to our Close among it), then an abortive close, which leaves no connection
// state behind. Elsewhere, where SO_REUSEADDR rebinds through any state, it
// is NetShutdown and NetClose. Only the socket's owner calls this, once.
void NetCloseAtStop(SocketHandle s, int graceMs);

// The calling thread's signal mask, kept while a thread of ours is started.
struct NetSignalMask {
#if !defined(_WIN32)
    unsigned char saved[128];  // a sigset_t (128 bytes on Linux, 4 on macOS)
#endif
};
// Blocks every asynchronous signal on the calling thread and keeps the old
// mask in *saved: a thread started in between inherits the blocked mask from
// its first instruction, so the host's signal handlers never run on it. The
// signals a thread raises itself (a fault, a trap) stay unblocked. Nothing on
// Windows, which has no such signals.
void NetBlockAsyncSignals(NetSignalMask* saved);
void NetRestoreSignals(const NetSignalMask* saved);

}  // namespace vantorra
