// The registry's own rules, on the one server record.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <mutex>
#include <string>
#include <vector>

#include "server/registry.h"
#include "support.h"

namespace {

using vantorra::serverState;
using vantorra::SocketHandle;

std::vector<SocketHandle> Registered() {
    std::lock_guard<std::mutex> lock(serverState.clientLock);
    std::vector<vantorra::SocketHandle> sockets;
    for (const vantorra::RegisteredClient& c : serverState.clientSockets) sockets.push_back(c.socket);
    return sockets;
}

bool Remove(SocketHandle s) {
    std::lock_guard<std::mutex> lock(serverState.clientLock);
    return vantorra::RemoveClient(s);
}

// These tests play the server's part: running set, no threads.
class Registry : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(vantorra::CountClients(), 0u);
        serverState.running.store(true);
    }
    void TearDown() override {
        serverState.running.store(false);
        std::lock_guard<std::mutex> lock(serverState.clientLock);
        serverState.clientSockets.clear();
        serverState.extendedClients = 0;
    }
};

// Numbers no descriptor of this process has: nothing here touches them.
constexpr SocketHandle S1 = 100001, S2 = 100002, S3 = 100003, S4 = 100004;

TEST_F(Registry, RemoveKeepsTheOthersInOrder) {
    for (SocketHandle s : {S1, S2, S3}) ASSERT_TRUE(vantorra::AddClient(s));
    EXPECT_EQ(Registered(), (std::vector<SocketHandle>{S1, S2, S3}));
    EXPECT_TRUE(Remove(S2));
    EXPECT_EQ(Registered(), (std::vector<SocketHandle>{S1, S3}));
    EXPECT_FALSE(Remove(S4));
    EXPECT_EQ(Registered(), (std::vector<SocketHandle>{S1, S3}));
    EXPECT_EQ(vantorra::CountClients(), 2u);
}

TEST_F(Registry, RemoveTakesEveryDuplicate) {
    for (SocketHandle s : {S1, S2, S1, S3, S1}) ASSERT_TRUE(vantorra::AddClient(s));
    EXPECT_TRUE(Remove(S1));
    EXPECT_EQ(Registered(), (std::vector<SocketHandle>{S2, S3}));
    EXPECT_FALSE(Remove(S1));
}

// A handshake that ends while the server stops must not register.
TEST_F(Registry, AddRefusedOnceStopping) {
    serverState.running.store(false);
    EXPECT_FALSE(vantorra::AddClient(S1));
    EXPECT_EQ(vantorra::CountClients(), 0u);
}

// Closing all shuts the sockets down (their peers see the end) but leaves
// the handles open: releasing them is their connection threads' job.
TEST_F(Registry, CloseAllShutsDownWithoutReleasing) {
    std::vector<testsupport::LoopbackPair> pairs;
    for (int i = 0; i < 3; ++i) {
        pairs.push_back(testsupport::MakeLoopbackPair());
        ASSERT_TRUE(vantorra::AddClient(pairs.back().server));
    }
    vantorra::CloseAllClients();
    EXPECT_EQ(vantorra::CountClients(), 0u);
    for (auto& p : pairs) {
        char c[8];
        EXPECT_EQ(read(p.client, c, sizeof c), 4) << "the Close, going away";
        EXPECT_EQ(std::string(c, 4), std::string("\x88\x02\x03\xE9", 4));
        EXPECT_EQ(read(p.client, c, 1), 0) << "then an orderly end";
        EXPECT_NE(fcntl(p.server, F_GETFD), -1) << "the handle is still open";
        close(p.server);
        close(p.client);
    }
    vantorra::CloseAllClients();  // on an empty list: nothing
    EXPECT_EQ(vantorra::CountClients(), 0u);
}

TEST_F(Registry, EachClientKeepsItsStreamThroughRemovals) {
    using vantorra::StreamVariant;
    ASSERT_TRUE(vantorra::AddClient(S1, StreamVariant::Extended));
    ASSERT_TRUE(vantorra::AddClient(S2));
    ASSERT_TRUE(vantorra::AddClient(S3, StreamVariant::Extended));
    ASSERT_TRUE(vantorra::AddClient(S4, StreamVariant::Classic));
    vantorra::ClientCounts counts = vantorra::CountClientsByStream();
    EXPECT_EQ(counts.classic, 2u);
    EXPECT_EQ(counts.extended, 2u);
    EXPECT_TRUE(Remove(S1));
    EXPECT_TRUE(Remove(S4));
    counts = vantorra::CountClientsByStream();
    EXPECT_EQ(counts.classic, 1u);
    EXPECT_EQ(counts.extended, 1u);
    std::lock_guard<std::mutex> lock(serverState.clientLock);
    ASSERT_EQ(serverState.clientSockets.size(), 2u);
    EXPECT_EQ(serverState.clientSockets[0].socket, S2);
    EXPECT_EQ(serverState.clientSockets[0].stream, StreamVariant::Classic);
    EXPECT_EQ(serverState.clientSockets[1].socket, S3);
    EXPECT_EQ(serverState.clientSockets[1].stream, StreamVariant::Extended);
    EXPECT_TRUE(vantorra::IsRegistered(S3));
    EXPECT_FALSE(vantorra::IsRegistered(S1));
}

}  // namespace
