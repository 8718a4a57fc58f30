// The socket layer on Linux and macOS. Every descriptor made here is
// non-blocking and close-on-exec, and no send can raise SIGPIPE: the host's
// process must neither stall in a socket call nor die of a peer gone away,
// and the simulator's child processes must never inherit the listening port.
#include "server/net.h"

#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <initializer_list>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <csignal>
#include <pthread.h>
#include <sys/socket.h>
#include <unistd.h>

#if defined(__linux__) && !defined(VANTORRA_BSD_SOCKETS)
#  include <linux/inet_diag.h>
#  include <linux/netlink.h>
#  include <linux/rtnetlink.h>
#  include <linux/sock_diag.h>
#endif

// macOS (and any POSIX system but Linux) lacks Linux's flags on socket(),
// accept4, pipe2 and MSG_NOSIGNAL. A Linux build defines VANTORRA_BSD_SOCKETS
// to take the same paths, so that its tests run the code macOS runs.
#if !defined(__linux__) && !defined(VANTORRA_BSD_SOCKETS)
#  define VANTORRA_BSD_SOCKETS 1
#endif

namespace vantorra {

namespace {

// Linux sets both flags as the descriptor is made (no window in which a
// fork elsewhere in the process could inherit it); elsewhere fcntl does it.
#if !defined(VANTORRA_BSD_SOCKETS)
constexpr int kSocketFlags = SOCK_CLOEXEC | SOCK_NONBLOCK;
#else
constexpr int kSocketFlags = 0;
#endif

// Where MSG_NOSIGNAL does not exist (macOS), SO_NOSIGPIPE on the socket
// keeps send from raising the signal.
#if !defined(VANTORRA_BSD_SOCKETS)
constexpr int kSendFlags = MSG_NOSIGNAL | MSG_DONTWAIT;
#else
constexpr int kSendFlags = MSG_DONTWAIT;
#endif

bool SetNonBlockingCloseOnExec(int fd) {
    int fl = fcntl(fd, F_GETFL);
    if (fl == -1 || fcntl(fd, F_SETFL, fl | O_NONBLOCK) == -1) return false;
    int fdfl = fcntl(fd, F_GETFD);
    if (fdfl == -1 || fcntl(fd, F_SETFD, fdfl | FD_CLOEXEC) == -1) return false;
    return true;
}

// What every socket needs beyond kSocketFlags; false leaves it to the
// caller to close.
bool PrepareSocket(int fd) {
    if (kSocketFlags == 0 && !SetNonBlockingCloseOnExec(fd)) return false;
#if defined(SO_NOSIGPIPE)
    int one = 1;
    if (setsockopt(fd, SOL_SOCKET, SO_NOSIGPIPE, &one, sizeof one) == -1) return false;
#endif
    return true;
}

// strerror_r comes in two kinds: glibc's returns the text (maybe not in
// buf), POSIX's fills buf and returns 0. Overloads take either.
[[maybe_unused]] const char* ErrorText(int r, const char* buf) { return r == 0 ? buf : "unknown error"; }
[[maybe_unused]] const char* ErrorText(const char* r, const char*) { return r; }

// The two failures a pilot can act on get plain words of ours (the port is
// taken by another program; the system refuses the port); the rest get the
// system's own, begun in lower case like the others.
void SetError(NetError* why, int err) {
    if (why == nullptr) return;
    const char* text;
    char buf[sizeof why->text];
    buf[0] = '\0';
    if (err == EADDRINUSE) {
        text = "address already in use";
    } else if (err == EACCES || err == EPERM) {
        text = "permission denied";
    } else {
        text = ErrorText(strerror_r(err, buf, sizeof buf), buf);
    }
    std::snprintf(why->text, sizeof why->text, "%s", text);
    if (why->text[0] >= 'A' && why->text[0] <= 'Z') why->text[0] = static_cast<char>(why->text[0] - 'A' + 'a');
}

}  // namespace

bool NetStartup(NetError*) { return true; }

void NetCleanup() {}

SocketHandle NetListen(const char* ipv4, std::uint16_t port, int backlog, NetError* why) {
    sockaddr_in addr;
    std::memset(&addr, 0, sizeof addr);
    addr.sin_family = AF_INET;
    addr.sin_port = htons(port);
    if (inet_pton(AF_INET, ipv4, &addr.sin_addr) != 1) {
        SetError(why, EINVAL);
        return kInvalidSocket;
    }

    int fd = socket(AF_INET, SOCK_STREAM | kSocketFlags, IPPROTO_TCP);
    if (fd == -1) {
        SetError(why, errno);
        return kInvalidSocket;
    }
    if (!PrepareSocket(fd)) {
        SetError(why, errno);
        close(fd);
        return kInvalidSocket;
    }
    // A restart must rebind at once although the last run's connections
    // still sit in TIME_WAIT. Its failure costs only that, so it is not fatal.
    int one = 1;
    (void)setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    if (bind(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) == -1 ||
        listen(fd, backlog) == -1) {
        SetError(why, errno);
        close(fd);
        return kInvalidSocket;
    }
    return fd;
}

std::uint16_t NetLocalPort(SocketHandle s) {
    sockaddr_in addr;
    socklen_t len = sizeof addr;
    std::memset(&addr, 0, sizeof addr);
    if (getsockname(s, reinterpret_cast<sockaddr*>(&addr), &len) == -1) return 0;
    if (addr.sin_family != AF_INET) return 0;
    return ntohs(addr.sin_port);
}

SocketHandle NetAccept(SocketHandle listener) {
    int fd;
    do {
#if !defined(VANTORRA_BSD_SOCKETS)
        fd = accept4(listener, nullptr, nullptr, kSocketFlags);
#else
        fd = accept(listener, nullptr, nullptr);
#endif
    } while (fd == -1 && errno == EINTR);
    if (fd == -1) return kInvalidSocket;
    if (!PrepareSocket(fd)) {
        close(fd);
        return kInvalidSocket;
    }
    // Messages are small and go out twice a second; Nagle would only delay
    // each one until the previous one's ACK.
    int one = 1;
    (void)setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    // Fixing it turns the system's growing of it off; failing costs only that.
    int sendBuffer = SocketSendBuffer;
    (void)setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &sendBuffer, sizeof sendBuffer);
    return fd;
}

bool NetWakerOpen(NetWaker* w, NetError* why) {
    int fds[2];
#if !defined(VANTORRA_BSD_SOCKETS)
    if (pipe2(fds, O_CLOEXEC | O_NONBLOCK) == -1) {
        SetError(why, errno);
        return false;
    }
#else
    if (pipe(fds) == -1) {
        SetError(why, errno);
        return false;
    }
    if (!SetNonBlockingCloseOnExec(fds[0]) || !SetNonBlockingCloseOnExec(fds[1])) {
        SetError(why, errno);
        close(fds[0]);
        close(fds[1]);
        return false;
    }
#endif
    w->readFd = fds[0];
    w->writeFd = fds[1];
    return true;
}

// The byte is never read, so the pipe stays readable and every wait after
// the signal ends at once, however many threads wait and whenever they start.
void NetWakerSignal(NetWaker* w) {
    if (w->writeFd == -1) return;
    const char byte = 1;
    ssize_t n;
    do {
        n = write(w->writeFd, &byte, 1);
    } while (n == -1 && errno == EINTR);
    // EAGAIN: the pipe is full, so it is readable already.
}

void NetWakerClose(NetWaker* w) {
    if (w->readFd != -1) close(w->readFd);
    if (w->writeFd != -1) close(w->writeFd);
    w->readFd = -1;
    w->writeFd = -1;
}

namespace {

// poll, not select: select writes past its fd_set for descriptor numbers at
// or above FD_SETSIZE, which a simulator with many files open reaches. The
// waker, when there is one, is the last entry.
NetWait PollAll(pollfd* fds, nfds_t count, int timeoutMs) {
    using Clock = std::chrono::steady_clock;
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    int wait = timeoutMs;
    for (;;) {
        int n = poll(fds, count, wait);
        if (n > 0) return NetWait::Readable;
        if (n == 0) return NetWait::Timeout;
        if (errno != EINTR) return NetWait::Error;
        // A signal meant for the host cut the wait short: wait out the rest.
        if (timeoutMs >= 0) {
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - Clock::now()).count();
            if (left <= 0) return NetWait::Timeout;
            wait = static_cast<int>(left);
        }
    }
}

}  // namespace

NetWait NetWaitReadable(SocketHandle s, const NetWaker* w, int timeoutMs, bool orWritable) {
    pollfd fds[2];
    fds[0].fd = s;  // a negative number is skipped by poll
    // POLLOUT comes only once a third of the send buffer is free again, so a
    // socket that stays full does not turn this into a spin.
    fds[0].events = static_cast<short>(POLLIN | (orWritable ? POLLOUT : 0));
    fds[0].revents = 0;
    fds[1].fd = w != nullptr ? w->readFd : -1;
    fds[1].events = POLLIN;
    fds[1].revents = 0;
    const NetWait r = PollAll(fds, 2, timeoutMs);
    if (r != NetWait::Readable) return r;
    if (fds[1].revents != 0) return NetWait::Woken;
    if (fds[0].revents & POLLNVAL) return NetWait::Error;
    return NetWait::Readable;  // data, the peer's close, an error or a shutdown
}

NetWait NetWaitReadableAny(const SocketHandle* s, std::size_t n, bool* readable, const NetWaker* w,
                           int timeoutMs) {
    if (n > NetWaitMost) return NetWait::Error;
    pollfd fds[NetWaitMost + 1];
    for (std::size_t i = 0; i < n; ++i) {
        fds[i].fd = s[i];
        fds[i].events = POLLIN;
        fds[i].revents = 0;
    }
    fds[n].fd = w != nullptr ? w->readFd : -1;
    fds[n].events = POLLIN;
    fds[n].revents = 0;
    const NetWait r = PollAll(fds, static_cast<nfds_t>(n + 1), timeoutMs);
    if (r != NetWait::Readable) return r;
    if (fds[n].revents != 0) return NetWait::Woken;
    for (std::size_t i = 0; i < n; ++i) {
        if (fds[i].revents & POLLNVAL) return NetWait::Error;
        readable[i] = fds[i].revents != 0;
    }
    return NetWait::Readable;
}

long NetRecv(SocketHandle s, void* buf, std::size_t len) {
    ssize_t n;
    do {
        n = recv(s, buf, len, MSG_DONTWAIT);
    } while (n == -1 && errno == EINTR);
    if (n >= 0) return static_cast<long>(n);
    if (errno == EAGAIN || errno == EWOULDBLOCK) return kNetWouldBlock;
    return kNetError;
}

long NetSend(SocketHandle s, const void* buf, std::size_t len) {
    ssize_t n;
    do {
        n = send(s, buf, len, kSendFlags);
    } while (n == -1 && errno == EINTR);
    if (n >= 0) return static_cast<long>(n);
    if (errno == EAGAIN || errno == EWOULDBLOCK) return 0;
    return kNetError;
}

#if defined(__linux__) && !defined(VANTORRA_BSD_SOCKETS)
namespace {
// Where the peer's struct tcp_info keeps what it received: the layout only
// ever grows at the end, so the offset holds on every kernel that has it,
// and an older one says so by sending fewer bytes. Read as bytes because
// glibc's own struct stops long before it.
constexpr std::size_t kBytesReceivedAt = 128;  // tcpi_bytes_received, Linux 4.1

// One answer to our one question, with room for a larger tcp_info.
struct DiagAnswer {
    nlmsghdr header;
    unsigned char rest[2048];
};
}  // namespace

// Asks the kernel (sock_diag) for the socket at the other end of ours by
// its addresses: its unread bytes, and in its tcp_info what it received.
// A netlink socket of its own each time, closed before return, so that
// nothing is shared between the connections' threads and nothing outlives
// the call.
bool NetPeerReadingOf(SocketHandle s, NetPeerReading* out) {
    sockaddr_in local{}, peer{};
    socklen_t localLen = sizeof local, peerLen = sizeof peer;
    if (getsockname(s, reinterpret_cast<sockaddr*>(&local), &localLen) == -1 ||
        getpeername(s, reinterpret_cast<sockaddr*>(&peer), &peerLen) == -1 || local.sin_family != AF_INET ||
        peer.sin_family != AF_INET) {
        return false;
    }
    struct {
        nlmsghdr header;
        inet_diag_req_v2 request;
    } ask{};
    ask.header.nlmsg_len = sizeof ask;
    ask.header.nlmsg_type = SOCK_DIAG_BY_FAMILY;
    ask.header.nlmsg_flags = NLM_F_REQUEST;  // one socket, looked up by its addresses
    ask.request.sdiag_family = AF_INET;
    ask.request.sdiag_protocol = IPPROTO_TCP;
    ask.request.idiag_states = ~0U;
    ask.request.idiag_ext = 1U << (INET_DIAG_INFO - 1);
    // The peer's socket: its source is our destination.
    ask.request.id.idiag_sport = peer.sin_port;
    ask.request.id.idiag_dport = local.sin_port;
    ask.request.id.idiag_src[0] = peer.sin_addr.s_addr;
    ask.request.id.idiag_dst[0] = local.sin_addr.s_addr;
    ask.request.id.idiag_cookie[0] = INET_DIAG_NOCOOKIE;
    ask.request.id.idiag_cookie[1] = INET_DIAG_NOCOOKIE;

    const int nl = socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, NETLINK_SOCK_DIAG);
    if (nl == -1) return false;
    DiagAnswer answer;
    ssize_t got = -1;
    // The kernel answers within the send: the answer waits when it returns.
    if (send(nl, &ask, sizeof ask, MSG_DONTWAIT) == static_cast<ssize_t>(sizeof ask)) {
        do {
            got = recv(nl, &answer, sizeof answer, MSG_DONTWAIT);
        } while (got == -1 && errno == EINTR);
    }
    close(nl);
    if (got < static_cast<ssize_t>(NLMSG_LENGTH(sizeof(inet_diag_msg)))) return false;
    const nlmsghdr* h = &answer.header;
    if (!NLMSG_OK(h, static_cast<unsigned>(got)) || h->nlmsg_type != SOCK_DIAG_BY_FAMILY ||
        h->nlmsg_len < NLMSG_LENGTH(sizeof(inet_diag_msg))) {
        return false;  // NLMSG_ERROR: no such socket
    }
    inet_diag_msg msg;
    std::memcpy(&msg, NLMSG_DATA(h), sizeof msg);
    // Its attributes follow it; the tcp_info is the one asked for.
    std::size_t at = NLMSG_LENGTH(NLMSG_ALIGN(sizeof(inet_diag_msg)));
    while (at + sizeof(rtattr) <= h->nlmsg_len) {
        rtattr a;
        std::memcpy(&a, reinterpret_cast<const unsigned char*>(h) + at, sizeof a);
        if (a.rta_len < sizeof(rtattr) || at + a.rta_len > h->nlmsg_len) break;
        if (a.rta_type == INET_DIAG_INFO && a.rta_len >= RTA_LENGTH(kBytesReceivedAt + 8)) {
            std::uint64_t received;
            std::memcpy(&received, reinterpret_cast<const unsigned char*>(h) + at + RTA_LENGTH(0) + kBytesReceivedAt,
                        sizeof received);
            out->unread = msg.idiag_rqueue;
            out->read = received >= msg.idiag_rqueue ? received - msg.idiag_rqueue : 0;
            return true;
        }
        at += RTA_ALIGN(a.rta_len);
    }
    return false;
}
#else
// macOS and the other BSDs keep the peer's socket to themselves but for a
// walk of every connection of the system (net.inet.tcp.pcblist): too dear
// for a look every half second; they keep the rule every system has.
bool NetPeerReadingOf(SocketHandle, NetPeerReading*) { return false; }
#endif

void NetShutdown(SocketHandle s) { (void)shutdown(s, SHUT_RDWR); }

void NetShutdownSend(SocketHandle s) { (void)shutdown(s, SHUT_WR); }

static_assert(sizeof(sigset_t) <= sizeof(NetSignalMask::saved), "room for a sigset_t");

namespace {

// The calling thread's mask. glibc's sigprocmask is the same per-thread
// call as pthread_sigmask, and its symbol is as old as glibc 2.2.5, where
// pthread_sigmask binds to the GLIBC_2.32 version that Debian 11, Ubuntu
// 20.04 and RHEL 8 lack: the plugin would not load there. Elsewhere
// sigprocmask's effect in a threaded process is not specified.
int SetThreadMask(int how, const sigset_t* set, sigset_t* old) {
#if defined(__GLIBC__)
    return sigprocmask(how, set, old);
#else
    return pthread_sigmask(how, set, old);
#endif
}

}  // namespace

void NetBlockAsyncSignals(NetSignalMask* saved) {
    sigset_t all;
    sigfillset(&all);
    // Raised by the thread's own instruction: blocked, the system would
    // kill the process at once, or loop, instead of reaching a handler.
    for (int sig : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGTRAP, SIGSYS}) sigdelset(&all, sig);
    sigset_t old;
    sigemptyset(&old);
    SetThreadMask(SIG_BLOCK, &all, &old);
    std::memcpy(saved->saved, &old, sizeof old);
}

void NetRestoreSignals(const NetSignalMask* saved) {
    sigset_t old;
    std::memcpy(&old, saved->saved, sizeof old);
    SetThreadMask(SIG_SETMASK, &old, nullptr);
}

// Not retried on EINTR: Linux releases the descriptor even then, and a
// second close could hit a number that another thread has just been given.
void NetClose(SocketHandle s) { (void)close(s); }

void NetCloseAtStop(SocketHandle s, int) {
    NetShutdown(s);
    NetClose(s);
}

}  // namespace vantorra
