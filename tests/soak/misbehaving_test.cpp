// Clients that cost the simulator something, against the real plugin file in
// the stand-in, whose tick this thread calls as the host's main thread would:
//  - floods of Pings and of data from a process of their own (the flooder),
//    each connection reconnecting as soon as the plugin ends it: the plugin
//    closes them for their read budget, says so in the log at most once a
//    second, a healthy client misses no message, and afterwards threads,
//    descriptors and memory are back where they were;
//  - a 65th client is told why it has no place: Close 1013 "full", or the
//    503 past the answers under way, and the log counts each kind apart;
//  - a client that stops reading loses its place within the stale time.
#include <gtest/gtest.h>

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <cstdlib>
#include <cstring>
#include <map>
#include <iostream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "client.h"
#include "host.h"
#include "support/loopback.h"

#ifndef VANTORRA_FLOODER
#error "VANTORRA_FLOODER names the flooder program"
#endif

extern char** environ;

namespace soak {
namespace {

constexpr int kBound = 64;
constexpr int kWait = 10000;
// The plugin's StaleTime.
constexpr int kStaleMs = 10000;

const std::string kFull = std::string("\x03\xF5", 2) + "full";

// Under a sanitizer the process's resident memory is mostly the sanitizer's
// own (shadow memory, quarantined blocks), which grows and shrinks by
// megabytes of its own accord: the figure is printed there but not held.
#if defined(__SANITIZE_THREAD__) || defined(__SANITIZE_ADDRESS__)
constexpr bool kResidentHeld = false;
#else
constexpr bool kResidentHeld = true;
#endif

long ResidentKiB() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmRSS:", 0) == 0) return std::atol(line.c_str() + 6);
    }
    return -1;
}

// The flood's program, for a time it is given; killed if still there at the end.
class Flooder {
public:
    explicit Flooder(std::vector<std::string> args) {
        args.insert(args.begin(), {VANTORRA_FLOODER, std::to_string(kPluginPort)});
        std::vector<char*> argv;
        for (std::string& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        if (posix_spawn(&pid_, VANTORRA_FLOODER, nullptr, nullptr, argv.data(), environ) != 0) pid_ = -1;
    }
    ~Flooder() {
        if (pid_ <= 0) return;
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
    }
    bool started() const { return pid_ > 0; }
    bool Running() {
        if (pid_ <= 0) return false;
        int status = 0;
        if (waitpid(pid_, &status, WNOHANG) == 0) return true;
        pid_ = -1;
        return false;
    }

private:
    pid_t pid_ = -1;
};

// Server lines of the log about clients it closed or refused.
int CountLines(const std::string& part) {
    int n = 0;
    for (const std::string& l : standin::LogLines()) n += l.find(part) != std::string::npos;
    return n;
}
int ClientLines() {
    return CountLines("Vantorra: closed ") + CountLines("Vantorra: refused ");
}

// One frame of the host, with the healthy client read empty after it.
void Frame(Host& host, Client& healthy) {
    host.Frame();
    healthy.Pump(0);
    std::this_thread::sleep_for(std::chrono::milliseconds(3));
}

template <typename Pred>
bool FramesUntil(Host& host, Client& healthy, int ms, Pred pred) {
    const std::int64_t until = NowMs() + ms;
    while (!pred()) {
        if (NowMs() > until) return false;
        Frame(host, healthy);
    }
    return true;
}

bool Connected(Client& c, int receiveBuffer = 0) {
    return c.Connect(kPluginPort, receiveBuffer) && c.Handshake(kWait);
}

TEST(Misbehaving, PingAndDataFloodsAreClosedAndLeaveNothingBehind) {
    RaiseDescriptorLimit();
    Host host;
    ASSERT_TRUE(host.error().empty()) << host.error();
    ASSERT_TRUE(host.Start()) << "XPluginStart failed: is port 49100 taken?";
    Client healthy;
    ASSERT_TRUE(Connected(healthy, 1 << 20));
    ASSERT_TRUE(FramesUntil(host, healthy, kWait, [&] { return healthy.frames().size() > 20; }));
    // A flood once before the baseline, so that what the first one grows
    // for good (the allocator's arenas, the threads' cached stacks) is in it.
    {
        Flooder warm({"pings", "8", "500"});
        FramesUntil(host, healthy, 3000, [&] { return !warm.Running(); });
    }
    FramesUntil(host, healthy, 3000, [] { return false; });
    const int baseThreads = ThreadCount();
    const int baseFds = DescriptorCount();
    const long baseKiB = ResidentKiB();

    for (const char* kind : {"pings", "data"}) {
        SCOPED_TRACE(kind);
        standin::ClearLog();
        const std::int64_t began = NowMs();
        Flooder flooder({kind, "40", "4000"});
        ASSERT_TRUE(flooder.started());
        ASSERT_TRUE(FramesUntil(host, healthy, 20000, [&] { return !flooder.Running(); }));
        const double seconds = static_cast<double>(NowMs() - began) / 1000.0;
        // Back to where it was: each flooding connection closed and read out.
        EXPECT_TRUE(FramesUntil(host, healthy, 15000, [&] {
            return ThreadCount() == baseThreads && DescriptorCount() == baseFds;
        })) << ThreadCount() << " threads (" << baseThreads << " before), " << DescriptorCount()
            << " descriptors (" << baseFds << " before)";
        FramesUntil(host, healthy, 1500, [] { return false; });  // the last line's second
        const long kiB = ResidentKiB();
        if (kResidentHeld) {
            EXPECT_LE(kiB, baseKiB + 4096) << "resident memory grew by " << kiB - baseKiB << " KiB";
        }

        EXPECT_FALSE(healthy.ended()) << "the healthy client was dropped";
        const Stream s = Examine(healthy.frames(), healthy.broken());
        EXPECT_EQ(s.error, "") << "the healthy client's stream";
        EXPECT_EQ(s.last, host.Next() - 1) << "the healthy client missed the last messages";
        healthy.frames().clear();

        const int tooMuch = CountLines("sent too much (1008)");
        EXPECT_GE(tooMuch, 1) << "no line about the flood";
        // At most one line a second over all reasons, the stop's aside.
        EXPECT_LE(ClientLines(), static_cast<int>(seconds) + 3);
        std::cout << "[ misbehave ] " << kind << " flood of 40 reconnecting connections for " << seconds
                  << " s: " << tooMuch << " log lines about it; resident memory " << kiB - baseKiB
                  << " KiB over the baseline of " << baseKiB << " KiB" << std::endl;
    }
}

TEST(Misbehaving, TheClientPastTheBoundIsToldFullAndAFreedPlaceIsTaken) {
    RaiseDescriptorLimit();
    Host host;
    ASSERT_TRUE(host.error().empty()) << host.error();
    ASSERT_TRUE(host.Start());
    std::vector<std::unique_ptr<Client>> clients;
    for (int i = 0; i < kBound; ++i) {
        clients.push_back(std::make_unique<Client>());
        ASSERT_TRUE(Connected(*clients.back())) << "client " << i + 1;
    }
    Client& first = *clients.front();
    standin::ClearLog();
    for (int round = 0; round < 3; ++round) {
        Client extra;
        ASSERT_TRUE(Connected(extra)) << "no 101 for the client past the bound";
        ASSERT_TRUE(extra.WaitEnd(kWait));
        ASSERT_EQ(extra.frames().size(), 1u);
        EXPECT_EQ(extra.frames()[0].opcode, 0x8);
        EXPECT_EQ(extra.frames()[0].payload, kFull);
        EXPECT_FALSE(extra.reset()) << "the Close was lost to a reset";
    }
    // The tick writes what the accept thread counted: three refusals, one line.
    FramesUntil(host, first, 300, [] { return false; });
    EXPECT_EQ(CountLines("Vantorra: refused 3 clients: full (1013)"), 1);
    // The places were all served meanwhile.
    EXPECT_FALSE(first.frames().empty());
    clients.pop_back();
    Client next;
    bool in = false;
    for (int attempt = 0; attempt < 50 && !in; ++attempt) {
        Client c;
        ASSERT_TRUE(Connected(c));
        FramesUntil(host, first, 2000, [&] { return !c.Pump(0) || !c.frames().empty(); });
        in = !c.frames().empty() && c.frames()[0].opcode == 0x1;
    }
    EXPECT_TRUE(in) << "the freed place was not given to the next client";
}

// A raw connection: sends bytes (none: only connects), half-closes when
// told, and takes everything until the plugin ends it. -1 when it could not
// connect.
int OpenRaw(const std::string& bytes) {
    const int fd = testkit::OpenTcpSocket();
    if (fd < 0) return -1;
    if (!testkit::ConnectLoopback(fd, kPluginPort) ||
        (!bytes.empty() && !testkit::SendAll(fd, bytes.data(), bytes.size()))) {
        close(fd);
        return -1;
    }
    return fd;
}
std::string ReadRawToEnd(int fd, int timeoutMs) {
    std::string got;
    const std::int64_t until = NowMs() + timeoutMs;
    char buf[4096];
    while (NowMs() < until) {
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, 100) <= 0) continue;
        const ssize_t n = recv(fd, buf, sizeof buf, 0);
        if (n <= 0) break;
        got.append(buf, static_cast<std::size_t>(n));
    }
    close(fd);
    return got;
}

// The log's kinds of refusal, named by what a client received.
std::string KindOf(const std::string& got) {
    const std::string close1013 = std::string("\x88\x06", 2) + kFull;
    if (got.rfind("HTTP/1.1 101 ", 0) == 0 && got.size() > close1013.size() &&
        got.compare(got.size() - close1013.size(), close1013.size(), close1013) == 0) {
        return "full (1013)";
    }
    if (got.rfind("HTTP/1.1 503 ", 0) == 0) return "full (503)";
    if (got.rfind("HTTP/1.1 400 ", 0) == 0) return "while full (400)";
    return got.empty() ? "without a word: full" : "something else";
}

// The clients a kind's log lines count: "refused a client: ..." is one,
// "refused 12 clients: ..." twelve.
int LoggedCount(const std::string& kind) {
    int n = 0;
    for (const std::string& l : standin::LogLines()) {
        if (l.find(kind) == std::string::npos) continue;
        for (const char* verb : {"Vantorra: refused ", "Vantorra: closed "}) {
            const std::size_t at = l.find(verb);
            if (at == std::string::npos) continue;
            const char* count = l.c_str() + at + std::strlen(verb);
            n += std::strncmp(count, "a ", 2) == 0 ? 1 : std::atoi(count);
        }
    }
    return n;
}

// Every kind of refusal, through the real plugin file: the log's lines add
// up, kind by kind, to what the refused clients received, and a connection
// past the answers under way (held by connections that trickle) is told too.
TEST(Misbehaving, TheLogCountsEachRefusalAsWhatItsClientReceived) {
    RaiseDescriptorLimit();
    Host host;
    ASSERT_TRUE(host.error().empty()) << host.error();
    ASSERT_TRUE(host.Start());
    std::vector<std::unique_ptr<Client>> clients;
    for (int i = 0; i < kBound; ++i) {
        clients.push_back(std::make_unique<Client>());
        ASSERT_TRUE(Connected(*clients.back())) << "client " << i + 1;
    }
    Client& first = *clients.front();
    standin::ClearLog();
    const std::string ws =
        "GET / HTTP/1.1\r\nHost: 127.0.0.1\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
        "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\n\r\n";
    const std::string plain = "GET / HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
    std::map<std::string, int> received;
    const int base = DescriptorCount();

    // One at a time, each with an answer free for it; the last connects and
    // leaves without a word of its own.
    for (const std::string& sent : {ws, plain, ws, plain, ws}) {
        ++received[KindOf(ReadRawToEnd(OpenRaw(sent), kWait))];
    }
    {
        const int fd = OpenRaw("");
        ASSERT_GE(fd, 0);
        shutdown(fd, SHUT_WR);
        ++received[KindOf(ReadRawToEnd(fd, kWait))];
    }
    // Every answer held: connections that send half a request each take one
    // (a descriptor on the plugin's side beside the client's own).
    ASSERT_TRUE(FramesUntil(host, first, kWait, [&] { return DescriptorCount() == base; }));
    std::vector<int> tricklers;
    for (int i = 0; i < 8; ++i) {
        tricklers.push_back(OpenRaw(ws.substr(0, 40)));
        ASSERT_GE(tricklers.back(), 0);
        ASSERT_TRUE(FramesUntil(host, first, kWait, [&] { return DescriptorCount() == base + 2 * (i + 1); }))
            << "trickler " << i;
    }
    for (const std::string& sent : {ws, plain, ws}) {
        const std::string kind = KindOf(ReadRawToEnd(OpenRaw(sent), kWait));
        EXPECT_EQ(kind, "full (503)") << "past the answers under way";
        ++received[kind];
    }
    for (int fd : tricklers) {
        const std::string kind = KindOf(ReadRawToEnd(fd, kWait));
        EXPECT_EQ(kind, "full (503)") << "a trickler whose time is up";
        ++received[kind];
    }
    EXPECT_EQ(received["something else"], 0);
    EXPECT_EQ(received["full (1013)"], 3);

    // The tick writes a line a second, each kind in its turn.
    const std::vector<std::string> kinds = {"full (1013)", "full (503)", "while full (400)", "without a word: full"};
    FramesUntil(host, first, 15000, [&] {
        for (const std::string& k : kinds) {
            if (LoggedCount(k) != received[k]) return false;
        }
        return true;
    });
    for (const std::string& k : kinds) EXPECT_EQ(LoggedCount(k), received[k]) << k;
    EXPECT_EQ(CountLines("Vantorra: refused 3 clients: full (1013)"), 1);
}

TEST(Misbehaving, AClientThatStopsReadingLosesItsPlaceWithinTheStaleTime) {
    Host host;
    ASSERT_TRUE(host.error().empty()) << host.error();
    ASSERT_TRUE(host.Start());
    Client healthy;
    ASSERT_TRUE(Connected(healthy, 1 << 20));
    Client stopped;
    ASSERT_TRUE(Connected(stopped, 4096));
    ASSERT_TRUE(FramesUntil(host, healthy, kWait, [&] {
        stopped.Pump(0);
        return !stopped.frames().empty();
    }));
    // From here it reads nothing. Thirty quick frames fill its window and the
    // plugin's small send buffer (about 30 KB: some 36 messages, only 27 on
    // a busy machine, whose kernel holds loopback bytes longer), or nearly;
    // then the host ticks at its real rate, 2 Hz, so that the stale time,
    // not the outbox (32 messages, 16 s at 2 Hz), is what drops it. Forty
    // quick frames left 13 in the outbox where the buffers took 27, and the
    // outbox, full after 9.7 s, dropped it first.
    const std::int64_t stoppedAt = NowMs();
    standin::ClearLog();
    for (int i = 0; i < 30; ++i) Frame(host, healthy);
    bool dropped = false;
    std::int64_t nextTick = NowMs() + 500;
    while (!dropped && NowMs() - stoppedAt < kStaleMs + 10000) {
        if (NowMs() >= nextTick) {
            host.Frame();
            nextTick += 500;
        }
        healthy.Pump(0);
        dropped = stopped.ServerEnded(kPluginPort);
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ASSERT_TRUE(dropped) << "still served " << NowMs() - stoppedAt << " ms after it stopped reading";
    const std::int64_t endedAfter = NowMs() - stoppedAt;
    EXPECT_GE(endedAfter, kStaleMs) << "dropped before the stale time";
    for (int i = 0; i < 3; ++i) {
        host.Frame();
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
    }
    EXPECT_EQ(CountLines("Vantorra: closed a client that stopped reading"), 1);
    // What it had been sent is whole messages in order, then the end.
    EXPECT_TRUE(stopped.WaitEnd(kWait));
    const Stream s = Examine(stopped.frames(), stopped.broken());
    EXPECT_EQ(s.error, "");
    EXPECT_FALSE(healthy.ended());
    EXPECT_EQ(Examine(healthy.frames(), healthy.broken()).error, "");
    std::cout << "[ misbehave ] a client that stopped reading was dropped " << endedAfter
              << " ms after, having taken " << s.messages << " messages" << std::endl;
}

// Whether the client's own socket has the server's end (CLOSE_WAIT), not a
// byte taken off it: the plugin's FIN comes through only while the client's
// window still has room for it.
bool FinReceived(const Client& c) {
    tcp_info info{};
    socklen_t len = sizeof info;
    return getsockopt(c.fd(), IPPROTO_TCP, TCP_INFO, &info, &len) == 0 && info.tcpi_state == TCP_CLOSE_WAIT;
}

// A program that stops taking its messages, with the system's default
// buffers, whose kernel would take minutes of messages for it: the plugin
// sees its window narrow and drops it while the window still has room, so
// that it gets its messages and Close 1008 whole. Beside it, clients that
// read late keep their places and every message: one that wakes every 2 s
// (a quarter of the message rate) and reads what waits, and one paused for
// 2 s in every 6 s, as a debugger would, both with the default buffer and
// with 4 KiB. The host ticks at the real rate, 2 Hz.
TEST(Misbehaving, AProgramThatStopsTakingItsMessagesIsDroppedBeforeItsBuffersFill) {
    Host host;
    ASSERT_TRUE(host.error().empty()) << host.error();
    ASSERT_TRUE(host.Start());
    Client healthy;
    ASSERT_TRUE(Connected(healthy, 1 << 20));
    Client stopped;
    ASSERT_TRUE(Connected(stopped));
    struct Late {
        const char* name;
        int buffer;
        int wakeMs;   // reads every wakeMs, or
        int pauseMs;  // reads at once but for pauseMs in every 6 s
        Client client;
        std::int64_t nextMs = 0;
    };
    Late late[] = {{"wakes every 2 s", 0, 2000, 0, {}}, {"wakes every 2 s, 4 KiB", 4096, 2000, 0, {}},
                   {"paused 2 s in 6", 0, 0, 2000, {}}, {"paused 2 s in 6, 4 KiB", 4096, 0, 2000, {}}};
    for (Late& l : late) ASSERT_TRUE(Connected(l.client, l.buffer)) << l.name;
    ASSERT_TRUE(FramesUntil(host, healthy, kWait, [&] {
        stopped.Pump(0);
        for (Late& l : late) l.client.Pump(0);
        return !stopped.frames().empty();
    }));
    standin::ClearLog();
    const std::int64_t stoppedAt = NowMs();
    std::int64_t droppedAt = 0;
    bool finWithoutReading = false;
    std::int64_t nextTick = NowMs();
    // The drop, then as long again as the stale time with every late client
    // reading late, so that a wrong drop of theirs would show. The deadline
    // is a net only: a client with default buffers held its place for
    // minutes before.
    while (NowMs() - stoppedAt < 180000 && (droppedAt == 0 || NowMs() - droppedAt < kStaleMs + 2000)) {
        const std::int64_t now = NowMs();
        if (now >= nextTick) {
            host.Frame();
            nextTick += 500;
        }
        healthy.Pump(0);
        for (Late& l : late) {
            if (l.wakeMs > 0 && now >= l.nextMs) {
                // What waits, and what its kernel lets in behind it while it
                // reads: a 4 KiB buffer holds two seconds' worth or so.
                l.client.Pump(50);
                l.nextMs = now + l.wakeMs;
            } else if (l.pauseMs > 0 && (now - stoppedAt) % 6000 >= l.pauseMs) {
                l.client.Pump(0);
            }
        }
        if (droppedAt == 0 && stopped.ServerEnded(kPluginPort)) {
            droppedAt = now;
            // Its end comes through while it still reads nothing.
            const std::int64_t until = NowMs() + kWait;
            while (!(finWithoutReading = FinReceived(stopped)) && NowMs() < until) {
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            }
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ASSERT_NE(droppedAt, 0) << "still served " << NowMs() - stoppedAt << " ms after it stopped reading";
    EXPECT_GE(droppedAt - stoppedAt, kStaleMs) << "dropped before the stale time";
    EXPECT_TRUE(finWithoutReading) << "the end did not come through: its window was full";
    EXPECT_TRUE(stopped.WaitEnd(kWait));
    const Stream s = Examine(stopped.frames(), stopped.broken());
    EXPECT_EQ(s.error, "");
    EXPECT_EQ(s.closes, std::vector<std::string>{"\x03\xF0not reading"});
    EXPECT_EQ(stopped.partialBytes(), 0u);
    for (int i = 0; i < 3; ++i) {
        host.Frame();
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
    }
    EXPECT_EQ(CountLines("Vantorra: closed a client that stopped reading"), 1);
    for (Late& l : late) {
        SCOPED_TRACE(l.name);
        l.client.Pump(200);
        EXPECT_FALSE(l.client.ended());
        const Stream ls = Examine(l.client.frames(), l.client.broken());
        EXPECT_EQ(ls.error, "");
        EXPECT_TRUE(ls.closes.empty());
        EXPECT_EQ(static_cast<long>(ls.messages), ls.last - ls.first + 1) << "a message missed";
    }
    EXPECT_FALSE(healthy.ended());
    std::cout << "[ misbehave ] a program with default buffers that stopped taking its messages was dropped "
              << droppedAt - stoppedAt << " ms after, having taken " << s.messages << " messages" << std::endl;
}

}  // namespace
}  // namespace soak
