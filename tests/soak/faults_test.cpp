// Faults the plugin must live through, on the server linked in: a thread the
// system cannot start, and clients that vanish in the middle of a frame, ours
// or theirs. Each leaves the server serving the others, or cleanly failed
// with nothing left open, and never raises SIGPIPE (this process keeps its
// default action, which would end the test).
#include <gtest/gtest.h>

#include <string>
#include <thread>

#include "client.h"
#include "server/frames.h"
#include "server/listener.h"
#include "server/registry.h"
#include "telemetry/json.h"
#include "telemetry/sample.h"

namespace soak {
namespace {

constexpr int kWait = 10000;

std::string Message(int transponder) {
    vantorra::TelemetrySample s;
    s.aircraft_icao = "B738";
    s.transponder = transponder;
    return vantorra::EncodeTelemetryJson(s);
}

bool WaitForClients(std::size_t n) {
    for (const std::int64_t deadline = NowMs() + kWait; NowMs() < deadline;) {
        if (vantorra::CountClients() == n) return true;
        std::this_thread::yield();
    }
    return false;
}

class Faults : public ::testing::Test {
protected:
    void SetUp() override {
        threadsBefore_ = ThreadBaseline();
        fdsBefore_ = DescriptorCount();
    }
    void TearDown() override {
        vantorra::StopServer();
        EXPECT_EQ(SettledThreadCount(threadsBefore_), threadsBefore_) << "threads left after stop";
        EXPECT_EQ(DescriptorCount(), fdsBefore_) << "descriptors left after stop";
    }
    int threadsBefore_ = 0, fdsBefore_ = 0;
};

TEST_F(Faults, AcceptThreadThatCannotStartFailsTheStartCleanly) {
    vantorra::FailThreadStartsForTesting(1);
    EXPECT_FALSE(vantorra::StartServerOnPort(0));
    EXPECT_EQ(vantorra::ListeningPort(), 0);
    EXPECT_EQ(SettledThreadCount(threadsBefore_), threadsBefore_);
    EXPECT_EQ(DescriptorCount(), fdsBefore_) << "the listener stayed open";
    vantorra::StopServer();  // harmless after a failed start

    ASSERT_TRUE(vantorra::StartServerOnPort(0)) << "no start after the failed one";
    Client c;
    ASSERT_TRUE(c.Connect(vantorra::ListeningPort()) && c.Handshake(kWait));
}

TEST_F(Faults, ConnectionThreadThatCannotStartCostsThatConnectionOnly) {
    ASSERT_TRUE(vantorra::StartServerOnPort(0));
    const std::uint16_t port = vantorra::ListeningPort();
    vantorra::FailThreadStartsForTesting(1);
    Client lost;
    ASSERT_TRUE(lost.Connect(port));
    lost.SendRaw("GET / HTTP/1.1\r\nSec-WebSocket-Key: x\r\n\r\n");
    EXPECT_TRUE(lost.WaitEnd(kWait)) << "the accepted socket was not closed";
    EXPECT_TRUE(lost.frames().empty() && lost.partialBytes() == 0) << "it was answered";

    Client served;
    ASSERT_TRUE(served.Connect(port) && served.Handshake(kWait));
    ASSERT_TRUE(WaitForClients(1));
    vantorra::Broadcast(Message(1));
    for (const std::int64_t deadline = NowMs() + kWait; served.frames().empty() && NowMs() < deadline;)
        served.Pump(10);
    EXPECT_EQ(Examine(served.frames(), served.broken()).messages, 1u);
}

// A reader that takes half a frame and resets: the next broadcast finds its
// socket gone, drops it and serves the others in full.
TEST_F(Faults, ClientThatResetsInsideOurFrameIsDroppedOthersServed) {
    ASSERT_TRUE(vantorra::StartServerOnPort(0));
    const std::uint16_t port = vantorra::ListeningPort();
    Client first, vanishing, last;
    for (Client* c : {&first, &vanishing, &last})
        ASSERT_TRUE(c->Connect(port, 1 << 20) && c->Handshake(kWait));
    ASSERT_TRUE(WaitForClients(3));

    vantorra::Broadcast(Message(1));
    ASSERT_TRUE(vanishing.ReadExactly(100, kWait));
    vanishing.Reset();
    for (int t = 2; t <= 50; ++t) vantorra::Broadcast(Message(t));
    EXPECT_TRUE(WaitForClients(2)) << "the reset client stayed registered";

    for (Client* c : {&first, &last}) {
        for (const std::int64_t deadline = NowMs() + kWait;
             c->frames().size() < 50 && NowMs() < deadline;)
            c->Pump(10);
        const Stream s = Examine(c->frames(), c->broken());
        EXPECT_EQ(s.error, "");
        EXPECT_EQ(s.messages, 50u);
        EXPECT_EQ(s.first, 1);
        EXPECT_EQ(s.last, 50);
    }
}

// A client that sends half of its own frame and vanishes: its connection
// ends, the others go on.
TEST_F(Faults, ClientThatVanishesInsideItsFrameEndsOnlyItsConnection) {
    ASSERT_TRUE(vantorra::StartServerOnPort(0));
    const std::uint16_t port = vantorra::ListeningPort();
    Client stays, vanishing;
    ASSERT_TRUE(stays.Connect(port) && stays.Handshake(kWait));
    ASSERT_TRUE(vanishing.Connect(port) && vanishing.Handshake(kWait));
    ASSERT_TRUE(WaitForClients(2));
    // A masked ping announcing 20 bytes, of which 3 come.
    ASSERT_TRUE(vanishing.SendRaw(std::string("\x89\x94\x01\x02\x03\x04" "abc", 9)));
    vanishing.Reset();
    EXPECT_TRUE(WaitForClients(1)) << "the vanished client stayed registered";
    vantorra::Broadcast(Message(7));
    for (const std::int64_t deadline = NowMs() + kWait; stays.frames().empty() && NowMs() < deadline;)
        stays.Pump(10);
    const Stream s = Examine(stays.frames(), stays.broken());
    EXPECT_EQ(s.messages, 1u);
    EXPECT_EQ(s.first, 7);
}

}  // namespace
}  // namespace soak
