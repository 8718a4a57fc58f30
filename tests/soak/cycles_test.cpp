// Start and stop cycles of the real plugin file, with clients connecting in
// each, and the port already taken at start. The simulator starts and stops a
// plugin on every reload of its plugins: each start must bind at once (no
// wait for the port to come free), and each stop must leave nothing behind.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <memory>
#include <string>

#include "client.h"
#include "host.h"
#include "support/loopback.h"
#include "standin.h"

namespace soak {
namespace {

constexpr char kStarted[] = "Vantorra: WebSocket server started on ws://localhost:49100\n";
constexpr char kFailed[] = "Vantorra: Failed to start WebSocket server on port 49100\n";
constexpr char kStopped[] = "Vantorra: Plugin stopped\n";
constexpr int kWait = 10000;

int CountLines(const char* line) {
    int n = 0;
    for (const std::string& l : standin::LogLines()) n += l == line;
    return n;
}

TEST(Cycles, HundredsOfStartsAndStopsWithClientsConnecting) {
    RaiseDescriptorLimit();
    const int threadsBefore = ThreadBaseline();
    const int fdsBefore = DescriptorCount();
    constexpr int kCycles = 300;
    {
        Host host;
        ASSERT_TRUE(host.error().empty()) << host.error();
        for (int cycle = 0; cycle < kCycles; ++cycle) {
            // Now and then the library goes too, as on a reload of plugins.
            if (cycle > 0 && cycle % 50 == 0) {
                ASSERT_TRUE(host.Reload()) << host.error();
            }
            ASSERT_TRUE(host.Start()) << "start " << cycle << " did not bind at once";
            Client reader, half;
            ASSERT_TRUE(reader.Connect(kPluginPort) && reader.Handshake(kWait)) << "cycle " << cycle;
            ASSERT_TRUE(half.Connect(kPluginPort) && half.SendRaw("GET / HTTP/1.1\r\n"));
            for (int f = 0; f < 200 && reader.frames().empty(); ++f) {
                host.Frame();
                reader.Pump(5);
            }
            ASSERT_FALSE(reader.frames().empty()) << "no message in cycle " << cycle;
            host.Stop();
            ASSERT_TRUE(reader.WaitEnd(kWait)) << "a client outlived stop " << cycle;
            ASSERT_TRUE(half.WaitEnd(kWait)) << "a handshake outlived stop " << cycle;
            ASSERT_EQ(Examine(reader.frames(), reader.broken()).error, "");
            ASSERT_EQ(SettledThreadCount(threadsBefore), threadsBefore) << "threads left after stop " << cycle;
        }
        EXPECT_EQ(CountLines(kStarted), kCycles);
        EXPECT_EQ(CountLines(kStopped), kCycles);
        EXPECT_EQ(CountLines(kFailed), 0);
        EXPECT_TRUE(host.error().empty()) << host.error();
    }
    EXPECT_EQ(SettledThreadCount(threadsBefore), threadsBefore);
    EXPECT_EQ(DescriptorCount(), fdsBefore) << "descriptors left open after the cycles";
}

// Someone else listens on 49100: the start fails cleanly (the failure line,
// no tick, no thread, no socket of ours) and, once the port is free, the
// next start serves.
TEST(Faults, PortAlreadyTakenFailsCleanlyThenStartServes) {
    const int threadsBefore = ThreadBaseline();
    Host host;
    ASSERT_TRUE(host.error().empty()) << host.error();
    const int fdsBefore = DescriptorCount();

    const int taker = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // Past the earlier tests' closed connections still in TIME_WAIT; a
    // listener holds the port all the same.
    const int one = 1;
    setsockopt(taker, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    const sockaddr_in a = testkit::LoopbackAddress(kPluginPort);
    ASSERT_EQ(bind(taker, reinterpret_cast<const sockaddr*>(&a), sizeof a), 0) << "port 49100 in use";
    ASSERT_EQ(listen(taker, 4), 0);

    standin::ClearLog();
    EXPECT_FALSE(host.Start());
    ASSERT_EQ(standin::LogLines().size(), 2u);
    EXPECT_EQ(standin::LogLines()[0], kFailed);
    EXPECT_EQ(standin::LogLines()[1], "Vantorra: port 49100: address already in use\n");
    EXPECT_EQ(standin::FlightLoopCount(), 0) << "a tick registered after a failed start";
    EXPECT_EQ(SettledThreadCount(threadsBefore), threadsBefore);
    EXPECT_EQ(DescriptorCount(), fdsBefore + 1) << "the failed start left a socket open";
    close(taker);

    ASSERT_TRUE(host.Start()) << "no start once the port was free";
    Client c;
    ASSERT_TRUE(c.Connect(kPluginPort) && c.Handshake(kWait));
    for (int f = 0; f < 200 && c.frames().empty(); ++f) {
        host.Frame();
        c.Pump(5);
    }
    EXPECT_EQ(Examine(c.frames(), c.broken()).messages, c.frames().size());
    EXPECT_FALSE(c.frames().empty());
    host.Stop();
    EXPECT_TRUE(c.WaitEnd(kWait));
    EXPECT_EQ(SettledThreadCount(threadsBefore), threadsBefore);
}

}  // namespace
}  // namespace soak
