// The Winsock socket layer against its contract in net.h, with real sockets on
// loopback. Runs under Wine here; every wait that must end has a long limit
// instead of none, so a fault shows as a failed expectation, not a hang.
#include <winsock2.h>
#include <ws2tcpip.h>

#include <gtest/gtest.h>

#include <atomic>
#include <ostream>
#include <thread>
#include <vector>

#include "server/net.h"

namespace vantorra {

void PrintTo(NetWait w, std::ostream* os) {
    static const char* const names[] = {"Readable", "Woken", "Timeout", "Error"};
    *os << names[static_cast<int>(w)];
}

namespace {

constexpr int kLongMs = 10000;

// A plain blocking client socket, connected to 127.0.0.1:port.
SOCKET Connect(std::uint16_t port) {
    SOCKET c = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    sockaddr_in addr = {};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(port);
    addr.sin_addr.s_addr = inet_addr("127.0.0.1");
    if (connect(c, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0) {
        closesocket(c);
        return INVALID_SOCKET;
    }
    return c;
}

class NetWin32 : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(NetStartup());
        ASSERT_TRUE(NetWakerOpen(&waker));
        listener = NetListen("127.0.0.1", 0, 4);
        ASSERT_NE(listener, kInvalidSocket);
        port = NetLocalPort(listener);
        ASSERT_NE(port, 0);
    }
    void TearDown() override {
        for (SocketHandle s : accepted) NetClose(s);
        for (SOCKET c : clients) closesocket(c);
        if (listener != kInvalidSocket) NetClose(listener);
        NetWakerClose(&waker);
        NetCleanup();
    }

    // One connection: the client's end and the server's accepted end.
    SocketHandle Accept(SOCKET* clientOut) {
        SOCKET c = Connect(port);
        EXPECT_NE(c, INVALID_SOCKET);
        clients.push_back(c);
        EXPECT_EQ(NetWaitReadable(listener, nullptr, kLongMs), NetWait::Readable);
        SocketHandle s = NetAccept(listener);
        EXPECT_NE(s, kInvalidSocket);
        if (s != kInvalidSocket) accepted.push_back(s);
        if (clientOut != nullptr) *clientOut = c;
        return s;
    }

    NetWaker waker;
    SocketHandle listener = kInvalidSocket;
    std::uint16_t port = 0;
    std::vector<SocketHandle> accepted;
    std::vector<SOCKET> clients;
};

TEST_F(NetWin32, ListenerIsExclusiveAndNotInherited) {
    EXPECT_EQ(NetListen("127.0.0.1", port, 4), kInvalidSocket);
    // Not even a socket that asks to reuse the address gets the port.
    SOCKET other = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    BOOL on = TRUE;
    setsockopt(other, SOL_SOCKET, SO_REUSEADDR, reinterpret_cast<const char*>(&on), sizeof on);
    sockaddr_in addr = {};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(port);
    addr.sin_addr.s_addr = inet_addr("127.0.0.1");
    EXPECT_NE(bind(other, reinterpret_cast<const sockaddr*>(&addr), sizeof addr), 0);
    closesocket(other);

    DWORD flags = HANDLE_FLAG_INHERIT;
    ASSERT_TRUE(GetHandleInformation(reinterpret_cast<HANDLE>(listener), &flags));
    EXPECT_EQ(flags & HANDLE_FLAG_INHERIT, 0u);
    EXPECT_EQ(NetListen("not an address", 0, 4), kInvalidSocket);
}

TEST_F(NetWin32, AcceptedSocketIsReadyForTheServer) {
    EXPECT_EQ(NetAccept(listener), kInvalidSocket);  // none pending: no wait
    SOCKET client;
    SocketHandle s = Accept(&client);
    ASSERT_NE(s, kInvalidSocket);

    DWORD flags = HANDLE_FLAG_INHERIT;
    ASSERT_TRUE(GetHandleInformation(reinterpret_cast<HANDLE>(s), &flags));
    EXPECT_EQ(flags & HANDLE_FLAG_INHERIT, 0u);
    BOOL nodelay = FALSE;
    int len = sizeof nodelay;
    ASSERT_EQ(getsockopt(static_cast<SOCKET>(s), IPPROTO_TCP, TCP_NODELAY,
                         reinterpret_cast<char*>(&nodelay), &len), 0);
    EXPECT_TRUE(nodelay);

    char buf[16];
    EXPECT_EQ(NetRecv(s, buf, sizeof buf), kNetWouldBlock);
    EXPECT_EQ(NetWaitReadable(s, &waker, 50), NetWait::Timeout);
    ASSERT_EQ(send(client, "abc", 3, 0), 3);
    EXPECT_EQ(NetWaitReadable(s, &waker, kLongMs), NetWait::Readable);
    EXPECT_EQ(NetRecv(s, buf, sizeof buf), 3);
    EXPECT_EQ(NetSend(s, "xy", 2), 2);
    EXPECT_EQ(recv(client, buf, sizeof buf, 0), 2);

    shutdown(client, SD_SEND);
    EXPECT_EQ(NetWaitReadable(s, &waker, kLongMs), NetWait::Readable);
    EXPECT_EQ(NetRecv(s, buf, sizeof buf), 0);
}

TEST_F(NetWin32, WakerEndsEveryWaitAndWinsOverData) {
    SOCKET client;
    SocketHandle a = Accept(&client);
    SocketHandle b = Accept(nullptr);
    std::atomic<int> woken{0};
    std::vector<std::thread> waits;
    for (SocketHandle s : {a, b, listener}) {
        waits.emplace_back([&, s] {
            if (NetWaitReadable(s, &waker, kLongMs) == NetWait::Woken) ++woken;
        });
    }
    NetWakerSignal(&waker);
    for (std::thread& t : waits) t.join();
    EXPECT_EQ(woken.load(), 3);

    // Signalled stays signalled: a later wait ends at once, and stop beats
    // a socket that has data too.
    ASSERT_EQ(send(client, "z", 1, 0), 1);
    EXPECT_EQ(NetWaitReadable(a, &waker, -1), NetWait::Woken);
    EXPECT_EQ(NetWaitReadable(kInvalidSocket, &waker, -1), NetWait::Woken);
}

TEST_F(NetWin32, PauseWithoutSocket) {
    EXPECT_EQ(NetWaitReadable(kInvalidSocket, &waker, 20), NetWait::Timeout);
    EXPECT_EQ(NetWaitReadable(kInvalidSocket, nullptr, 20), NetWait::Timeout);
}

// Winsock's own select() stays blocked when another thread shuts its socket
// down; the layer's waits must not.
TEST_F(NetWin32, ShutdownWakesOnlyTheWaitOnThatSocket) {
    SOCKET clientA;
    SocketHandle a = Accept(&clientA);
    SocketHandle b = Accept(nullptr);
    NetWait resultA = NetWait::Error;
    NetWait resultB = NetWait::Error;
    long recvA = 0;
    // No waker for a: only the shutdown can end its wait.
    std::thread ta([&] {
        resultA = NetWaitReadable(a, nullptr, kLongMs);
        char buf[4];
        recvA = NetRecv(a, buf, sizeof buf);
    });
    std::thread tb([&] { resultB = NetWaitReadable(b, &waker, kLongMs); });
    Sleep(100);  // let both waits begin; a shutdown before its wait is the next test
    NetShutdown(a);
    ta.join();
    EXPECT_EQ(resultA, NetWait::Readable);
    EXPECT_EQ(recvA, kNetError);
    // b's wait was not ended by a's shutdown: it is still there for the waker.
    NetWakerSignal(&waker);
    tb.join();
    EXPECT_EQ(resultB, NetWait::Woken);

    // The peer sees the connection end.
    char buf[4];
    EXPECT_EQ(recv(clientA, buf, sizeof buf, 0), 0);
}

TEST_F(NetWin32, WaitAfterShutdownEndsAtOnce) {
    SocketHandle s = Accept(nullptr);
    NetShutdown(s);
    EXPECT_EQ(NetWaitReadable(s, nullptr, kLongMs), NetWait::Readable);
    char buf[4];
    EXPECT_EQ(NetRecv(s, buf, sizeof buf), kNetError);
}

TEST_F(NetWin32, SendToAPeerThatDoesNotReadNeverBlocks) {
    SOCKET client;
    SocketHandle s = Accept(&client);
    std::vector<char> chunk(64 * 1024, 'x');
    long last = 0;
    // The buffers hold a few megabytes at most; 256 MiB is far past them.
    for (int i = 0; i < 4096; ++i) {
        last = NetSend(s, chunk.data(), chunk.size());
        if (last != static_cast<long>(chunk.size())) break;
    }
    EXPECT_GE(last, 0);
    EXPECT_LT(last, static_cast<long>(chunk.size()));
    // The send buffer is small (SocketSendBuffer), so the peer's receive
    // buffer may still take some of what follows; once both are full, a
    // send takes nothing and still does not wait.
    long more = 1;
    for (int i = 0; i < 4096 && more > 0; ++i) more = NetSend(s, chunk.data(), chunk.size());
    EXPECT_EQ(more, 0);

    // A peer that resets the connection: the send fails, with no signal.
    linger hard = {1, 0};
    setsockopt(client, SOL_SOCKET, SO_LINGER, reinterpret_cast<const char*>(&hard), sizeof hard);
    closesocket(client);
    clients.clear();
    long result = 0;
    for (int i = 0; i < 100 && result != kNetError; ++i) {
        result = NetSend(s, chunk.data(), 1);
        if (result != kNetError) Sleep(10);
    }
    EXPECT_EQ(result, kNetError);
}

// What a reload needs of stop: a client that answers our last bytes and
// closes sees a clean end after all of them; one that does not answer is
// reset once the grace is over, so that no half-closed connection is left
// on the port for the next start's exclusive bind.
TEST_F(NetWin32, CloseAtStopEndsCleanlyForAPeerThatAnswersAndResetsOneThatDoesNot) {
    SOCKET answering;
    SocketHandle s = Accept(&answering);
    accepted.clear();  // NetCloseAtStop releases it
    ASSERT_EQ(NetSend(s, "bye", 3), 3);
    std::vector<int> seen;
    std::thread peer([&] {
        char buf[8];
        seen.push_back(recv(answering, buf, sizeof buf, 0));
        seen.push_back(recv(answering, buf, sizeof buf, 0));  // our end of sending: 0
        send(answering, "ok", 2, 0);
        closesocket(answering);
    });
    NetCloseAtStop(s, kLongMs);
    peer.join();
    clients.clear();
    EXPECT_EQ(seen, (std::vector<int>{3, 0}));

    SOCKET silent;
    SocketHandle t = Accept(&silent);
    accepted.clear();
    ASSERT_EQ(NetSend(t, "bye", 3), 3);
    NetCloseAtStop(t, 50);
    // It got our bytes and our end of sending; then the reset, which a
    // graceful close would only send in answer to its next bytes: so its
    // very first send fails.
    char buf[8];
    EXPECT_EQ(recv(silent, buf, sizeof buf, 0), 3);
    EXPECT_EQ(recv(silent, buf, sizeof buf, 0), 0);
    EXPECT_EQ(send(silent, "x", 1, 0), SOCKET_ERROR);
}

TEST(NetWin32Library, StartupIsCountedAndBalanced) {
    // Two users of Winsock in one process, as the plugin and the host are:
    // the plugin's cleanup must leave the host's Winsock working.
    WSADATA data;
    ASSERT_EQ(WSAStartup(MAKEWORD(2, 2), &data), 0);
    ASSERT_TRUE(NetStartup());
    NetCleanup();
    SOCKET s = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    EXPECT_NE(s, INVALID_SOCKET);
    closesocket(s);
    WSACleanup();
}

}  // namespace
}  // namespace vantorra
