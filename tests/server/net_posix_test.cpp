// The POSIX socket layer's promises, each of which the server relies on.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>
#include <thread>

#include "server/net.h"
#include "support.h"

namespace {

using namespace vantorra;

bool CloseOnExec(int fd) { return (fcntl(fd, F_GETFD) & FD_CLOEXEC) != 0; }
bool NonBlocking(int fd) { return (fcntl(fd, F_GETFL) & O_NONBLOCK) != 0; }

// The simulator starts child processes; none may inherit the port, and no
// call may ever wait on a socket.
TEST(NetPosix, DescriptorsAreCloseOnExecAndNonBlocking) {
    SocketHandle l = NetListen("127.0.0.1", 0, 4);
    ASSERT_NE(l, kInvalidSocket);
    EXPECT_TRUE(CloseOnExec(l));
    EXPECT_TRUE(NonBlocking(l));
    EXPECT_EQ(NetAccept(l), kInvalidSocket);  // none pending: no wait
    NetClose(l);

    auto p = testsupport::MakeLoopbackPair();
    EXPECT_TRUE(CloseOnExec(p.server));
    EXPECT_TRUE(NonBlocking(p.server));
    close(p.server);
    close(p.client);

    NetWaker w;
    ASSERT_TRUE(NetWakerOpen(&w));
    EXPECT_TRUE(CloseOnExec(w.readFd));
    EXPECT_TRUE(CloseOnExec(w.writeFd));
    NetWakerClose(&w);
}

TEST(NetPosix, ListenRefusesABadAddressAndATakenPort) {
    EXPECT_EQ(NetListen("not an address", 0, 4), kInvalidSocket);
    SocketHandle l = NetListen("127.0.0.1", 0, 4);
    ASSERT_NE(l, kInvalidSocket);
    EXPECT_EQ(NetListen("127.0.0.1", NetLocalPort(l), 4), kInvalidSocket);
    NetClose(l);
}

// A peer that stops reading: sends take what fits and then nothing, never
// waiting. After the peer resets, every send fails, the second with EPIPE,
// which would raise SIGPIPE (this process keeps its default action).
TEST(NetPosix, SendNeverBlocksAndRaisesNoSignal) {
    auto p = testsupport::MakeLoopbackPair();
    const std::string chunk(1 << 20, 'x');
    long n;
    int rounds = 0;
    do {
        n = NetSend(p.server, chunk.data(), chunk.size());
        ASSERT_NE(n, kNetError);
    } while (n == static_cast<long>(chunk.size()) && ++rounds < 1000);
    EXPECT_LT(n, static_cast<long>(chunk.size()));

    linger l{1, 0};
    setsockopt(p.client, SOL_SOCKET, SO_LINGER, &l, sizeof l);
    close(p.client);
    ASSERT_EQ(NetWaitReadable(p.server, nullptr, 5000), NetWait::Readable);
    EXPECT_EQ(NetSend(p.server, "a", 1), kNetError);
    EXPECT_EQ(NetSend(p.server, "a", 1), kNetError);
    close(p.server);
}

TEST(NetPosix, RecvTellsNothingYetFromTheEnd) {
    auto p = testsupport::MakeLoopbackPair();
    char buf[8];
    EXPECT_EQ(NetRecv(p.server, buf, sizeof buf), kNetWouldBlock);
    ASSERT_EQ(write(p.client, "hi", 2), 2);
    ASSERT_EQ(NetWaitReadable(p.server, nullptr, 5000), NetWait::Readable);
    EXPECT_EQ(NetRecv(p.server, buf, sizeof buf), 2);
    close(p.client);
    ASSERT_EQ(NetWaitReadable(p.server, nullptr, 5000), NetWait::Readable);
    EXPECT_EQ(NetRecv(p.server, buf, sizeof buf), 0);
    close(p.server);
}

// How far the program at the other end has read, from its own socket: what
// its kernel holds unread, and what it has read, across its reads.
TEST(NetPosix, TellsHowFarThePeersProgramHasRead) {
    auto p = testsupport::MakeLoopbackPair();
    const std::string bytes(3000, 'x');
    ASSERT_EQ(NetSend(p.server, bytes.data(), bytes.size()), 3000);
    NetPeerReading r{};
#if defined(VANTORRA_BSD_SOCKETS)
    EXPECT_FALSE(NetPeerReadingOf(p.server, &r));  // the macOS paths have no such look
#else
    auto seen = [&](std::uint64_t read, std::uint32_t unread) {
        return testsupport::WaitUntil([&] {
            return NetPeerReadingOf(p.server, &r) && r.read == read && r.unread == unread;
        });
    };
    // Delivered, none of it read.
    EXPECT_TRUE(seen(0, 3000)) << r.read << " read, " << r.unread << " unread";
    char buf[1000];
    ASSERT_EQ(NetWaitReadable(p.client, nullptr, 5000), NetWait::Readable);
    ASSERT_EQ(recv(p.client, buf, sizeof buf, 0), 1000);
    EXPECT_TRUE(seen(1000, 2000)) << r.read << " read, " << r.unread << " unread";
    std::size_t left = 2000;
    while (left > 0) {
        ASSERT_EQ(NetWaitReadable(p.client, nullptr, 5000), NetWait::Readable);
        const ssize_t n = recv(p.client, buf, sizeof buf, 0);
        ASSERT_GT(n, 0);
        left -= static_cast<std::size_t>(n);
    }
    EXPECT_TRUE(seen(3000, 0)) << r.read << " read, " << r.unread << " unread";
#endif
    close(p.client);
    close(p.server);
}

// What stop and Broadcast count on: the waker ends every wait, under way or
// to come; a shutdown from another thread ends a wait on that socket.
TEST(NetPosix, WakerAndShutdownEndWaits) {
    NetWaker w;
    ASSERT_TRUE(NetWakerOpen(&w));
    auto p = testsupport::MakeLoopbackPair();
    auto q = testsupport::MakeLoopbackPair();

    EXPECT_EQ(NetWaitReadable(kInvalidSocket, &w, 10), NetWait::Timeout);  // a pause

    NetWait shutWait = NetWait::Error;
    std::thread byShutdown([&] { shutWait = NetWaitReadable(q.server, nullptr, -1); });
    NetWait first = NetWait::Error;
    std::thread waiter([&] { first = NetWaitReadable(p.server, &w, -1); });
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    NetShutdown(q.server);
    NetWakerSignal(&w);
    waiter.join();
    byShutdown.join();
    EXPECT_EQ(first, NetWait::Woken);
    EXPECT_EQ(shutWait, NetWait::Readable);

    // Signalled stays signalled, even over a readable socket.
    ASSERT_EQ(write(p.client, "x", 1), 1);
    EXPECT_EQ(NetWaitReadable(p.server, &w, -1), NetWait::Woken);
    EXPECT_EQ(NetWaitReadable(kInvalidSocket, &w, -1), NetWait::Woken);

    for (auto* x : {&p, &q}) {
        close(x->server);
        close(x->client);
    }
    NetWakerClose(&w);
}

// select() could not take a descriptor number this high (FD_SETSIZE is 1024).
TEST(NetPosix, WaitsOnHighDescriptorNumbers) {
    auto p = testsupport::MakeLoopbackPair();
    int high = fcntl(p.server, F_DUPFD_CLOEXEC, 4000);
    ASSERT_GE(high, 4000) << "raise the descriptor limit to run this";
    EXPECT_EQ(NetWaitReadable(high, nullptr, 0), NetWait::Timeout);
    ASSERT_EQ(write(p.client, "x", 1), 1);
    EXPECT_EQ(NetWaitReadable(high, nullptr, 5000), NetWait::Readable);
    close(high);
    close(p.server);
    close(p.client);
}

}  // namespace
