// Which system calls the socket layer makes, seen by wrapping them in this
// program: a Linux build sets its flags as descriptors are made (socket flags,
// accept4, pipe2) and sends with MSG_NOSIGNAL; a build with
// VANTORRA_BSD_SOCKETS makes only the calls macOS has (plain socket, accept,
// pipe, then fcntl) and sends without MSG_NOSIGNAL. It proves that such a
// build's server tests really run the paths the macOS plugin takes.
#include <gtest/gtest.h>

#include <dlfcn.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>

#include "server/net.h"

namespace {

std::atomic<int> lastSocketType{-1};
std::atomic<int> lastSendFlags{-1};
std::atomic<int> accept4Calls{0};
std::atomic<int> acceptCalls{0};
std::atomic<int> pipe2Calls{0};
std::atomic<int> pipeCalls{0};

template <typename F>
F Real(const char* name) {
    return reinterpret_cast<F>(dlsym(RTLD_NEXT, name));
}

#if defined(VANTORRA_BSD_SOCKETS)
constexpr bool kBsd = true;
#else
constexpr bool kBsd = false;
#endif

}  // namespace

// Defined in the program, these take the calls of the statically linked
// socket layer before the C library does, and pass them on.
extern "C" {
int socket(int domain, int type, int protocol) noexcept {
    lastSocketType = type;
    return Real<int (*)(int, int, int)>("socket")(domain, type, protocol);
}
int accept(int fd, sockaddr* addr, socklen_t* len) {
    ++acceptCalls;
    return Real<int (*)(int, sockaddr*, socklen_t*)>("accept")(fd, addr, len);
}
int accept4(int fd, sockaddr* addr, socklen_t* len, int flags) {
    ++accept4Calls;
    return Real<int (*)(int, sockaddr*, socklen_t*, int)>("accept4")(fd, addr, len, flags);
}
int pipe(int fds[2]) noexcept {
    ++pipeCalls;
    return Real<int (*)(int*)>("pipe")(fds);
}
int pipe2(int fds[2], int flags) noexcept {
    ++pipe2Calls;
    return Real<int (*)(int*, int)>("pipe2")(fds, flags);
}
ssize_t send(int fd, const void* buf, size_t len, int flags) {
    lastSendFlags = flags;
    return Real<ssize_t (*)(int, const void*, size_t, int)>("send")(fd, buf, len, flags);
}
}

namespace {

using namespace vantorra;

bool CloseOnExecAndNonBlocking(int fd) {
    return (fcntl(fd, F_GETFD) & FD_CLOEXEC) != 0 && (fcntl(fd, F_GETFL) & O_NONBLOCK) != 0;
}

TEST(SocketPaths, ListenAcceptSendAndWakerTakeThisBuildsCalls) {
    SocketHandle l = NetListen("127.0.0.1", 0, 4);
    ASSERT_NE(l, kInvalidSocket);
    EXPECT_EQ(lastSocketType.load(),
              kBsd ? SOCK_STREAM : (SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK));
    EXPECT_TRUE(CloseOnExecAndNonBlocking(l));

    const int client = ::socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_GE(client, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(NetLocalPort(l));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(connect(client, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    ASSERT_EQ(NetWaitReadable(l, nullptr, 5000), NetWait::Readable);
    const int acceptsBefore = acceptCalls, accept4sBefore = accept4Calls;
    SocketHandle s = NetAccept(l);
    ASSERT_NE(s, kInvalidSocket);
    EXPECT_EQ(acceptCalls - acceptsBefore, kBsd ? 1 : 0);
    EXPECT_EQ(accept4Calls - accept4sBefore, kBsd ? 0 : 1);
    EXPECT_TRUE(CloseOnExecAndNonBlocking(s));

    EXPECT_EQ(NetSend(s, "x", 1), 1);
    EXPECT_EQ(lastSendFlags.load(), kBsd ? MSG_DONTWAIT : (MSG_NOSIGNAL | MSG_DONTWAIT));

    const int pipesBefore = pipeCalls, pipe2sBefore = pipe2Calls;
    NetWaker w;
    ASSERT_TRUE(NetWakerOpen(&w));
    EXPECT_EQ(pipeCalls - pipesBefore, kBsd ? 1 : 0);
    EXPECT_EQ(pipe2Calls - pipe2sBefore, kBsd ? 0 : 1);
    EXPECT_TRUE(CloseOnExecAndNonBlocking(w.readFd));
    EXPECT_TRUE(CloseOnExecAndNonBlocking(w.writeFd));

    NetWakerClose(&w);
    NetClose(s);
    close(client);
    NetClose(l);
}

}  // namespace
