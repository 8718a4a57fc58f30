// The soak: the real plugin file in the stand-in, ticking hundreds of times a
// second, while client threads open and end sessions of every kind, well
// behaved and not; then stop and unload. It passes when nothing crashed (the
// process keeps SIGPIPE's default action, so a leaked one ends it), threads
// and descriptors are back where they were, and every client that read
// received each message, whole and in order, from its first to its last;
// the healthy ones all the while they were connected.
//
// VANTORRA_SOAK_SECONDS sets the churn's length (default 45).
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <iostream>
#include <map>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "client.h"
#include "host.h"

namespace soak {
namespace {

int SoakSeconds() {
    const char* s = std::getenv("VANTORRA_SOAK_SECONDS");
    const int v = s != nullptr ? std::atoi(s) : 0;
    return v > 0 ? v : 45;
}

enum class Kind {
    Healthy,        // reads all the while, pings now and then, ends politely or not
    BigText,        // healthy, and sends a 60 KB text frame (within the read budget) the server must skip
    Slow,           // a small window, read now and then: may be dropped, in order
    Stopped,        // stops reading: must be dropped once its window is full
    ResetMidFrame,  // reads into the middle of a frame, then resets
    HalfHandshake,  // sends part of the request, waits, goes (or finishes late)
    Garbage,        // no WebSocket request: answered 400, then closed
    HugeRequest,    // headers without end past 16 KiB: closed without a word
    Malformed,      // a frame or fragment that breaks a rule, text not UTF-8: ended with 1002 or 1007
    LongControl,    // a ping of 126 bytes: ended with 1002
    CloseFrame,     // a Close: answered with the same code, then ended
};
constexpr Kind kKinds[] = {
    Kind::Healthy,     Kind::Healthy,       Kind::Slow,        Kind::Stopped,
    Kind::Healthy,     Kind::ResetMidFrame, Kind::HalfHandshake, Kind::Garbage,
    Kind::BigText,     Kind::Malformed,     Kind::Healthy,     Kind::HugeRequest,
    Kind::LongControl, Kind::CloseFrame,    Kind::Healthy,     Kind::HalfHandshake,
};
const char* Name(Kind k) {
    switch (k) {
        case Kind::Healthy: return "healthy";
        case Kind::BigText: return "big text frame";
        case Kind::Slow: return "slow reader";
        case Kind::Stopped: return "stopped reader";
        case Kind::ResetMidFrame: return "reset mid-frame";
        case Kind::HalfHandshake: return "half handshake";
        case Kind::Garbage: return "garbage request";
        case Kind::HugeRequest: return "huge request";
        case Kind::Malformed: return "malformed frame";
        case Kind::LongControl: return "oversized control frame";
        case Kind::CloseFrame: return "close frame";
    }
    return "?";
}

struct Tally {
    std::mutex lock;
    std::map<std::string, int> sessions;
    std::vector<std::string> failures;
    long healthyMessages = 0;
    long pings = 0;
    long pongs = 0;
    long dropped = 0;  // slow and stopped readers the server let go

    void Add(Kind k, const std::string& failure, long messages = 0) {
        std::lock_guard<std::mutex> g(lock);
        ++sessions[Name(k)];
        healthyMessages += messages;
        if (!failure.empty() && failures.size() < 20)
            failures.push_back(std::string(Name(k)) + ": " + failure);
    }
};

constexpr int kWait = 10000;  // the longest any step may take, even under a sanitizer
constexpr int kStall = 60000;  // the longest a stopped reader waits to be dropped

// Reads for lifeMs, pinging every so often; the stream must stay whole and
// in order, the pings answered in order, and the server must never drop it.
std::string Healthy(Tally& tally, int lifeMs, std::mt19937& rng, bool bigText, long* messages) {
    Client c;
    if (!c.Connect(kPluginPort, 1 << 20) || !c.Handshake(kWait)) return "no handshake";
    std::vector<std::string> pings;
    const std::int64_t end = NowMs() + lifeMs;
    std::int64_t nextPing = NowMs() + 50;
    bool sentBig = !bigText;
    while (NowMs() < end) {
        if (!c.Pump(10)) return c.reset() ? "reset by the server" : "dropped by the server";
        if (NowMs() >= nextPing) {
            pings.push_back("ping " + std::to_string(rng()));
            if (!c.SendFrame(0x9, pings.back())) return "a ping could not be sent";
            nextPing = NowMs() + 20 + static_cast<int>(rng() % 150);
        }
        if (!sentBig && NowMs() > end - lifeMs / 2) {
            if (!c.SendFrame(0x1, std::string(60000, 'x'))) return "the big frame could not be sent";
            sentBig = true;
        }
    }
    // The last ping is answered before the client goes. Not each ping: of
    // the Pings it has read and not yet answered the server may answer only
    // the latest (RFC 6455 5.5.3), and it does when a busy machine lets two
    // of them reach one of its reads.
    const auto lastPongEchoesLastPing = [&c, &pings] {
        const std::vector<Frame>& frames = c.frames();
        for (auto f = frames.rbegin(); f != frames.rend(); ++f) {
            if (f->opcode == 0xA) return f->payload == pings.back();
        }
        return false;
    };
    for (const std::int64_t deadline = NowMs() + kWait;
         !pings.empty() && !lastPongEchoesLastPing() && NowMs() < deadline;) {
        if (!c.Pump(10)) return "dropped by the server";
    }
    // Ends politely (a Close, answered, then the server's end) or just goes.
    const bool polite = rng() % 2 == 0;
    if (polite) {
        if (!c.SendFrame(0x8, std::string("\x03\xe8", 2))) return "the close could not be sent";
        if (!c.WaitEnd(kWait)) return "no end after a Close";
    }
    const Stream s = Examine(c.frames(), c.broken());
    if (!s.error.empty()) return s.error;
    if (s.messages == 0) return "no message at all";
    if (polite && (s.closes.size() != 1 || s.closes[0] != std::string("\x03\xe8", 2)))
        return "the Close was not echoed with 1000";
    // So the pongs echo pings that were sent, in the order they were sent,
    // none twice, and the last echoes the last.
    std::size_t next = 0;  // the first ping a pong may still echo
    for (const std::string& pong : s.pongs) {
        while (next < pings.size() && pings[next] != pong) ++next;
        if (next == pings.size()) return "a pong that echoes no ping sent before it, or one out of order";
        ++next;
    }
    if (next != pings.size())
        return "the last of " + std::to_string(pings.size()) + " pings was not answered (" +
               std::to_string(s.pongs.size()) + " pongs)";
    {
        std::lock_guard<std::mutex> g(tally.lock);
        tally.pings += static_cast<long>(pings.size());
        tally.pongs += static_cast<long>(s.pongs.size());
    }
    *messages = static_cast<long>(s.messages);
    return "";
}

// Reads in small bites with pauses: kept or dropped, what it gets is whole
// messages in order, and a drop ends the stream (no frame after a cut one).
std::string Slow(Tally& tally, int lifeMs) {
    Client c;
    if (!c.Connect(kPluginPort, 4096) || !c.Handshake(kWait)) return "no handshake";
    const std::int64_t end = NowMs() + lifeMs;
    while (NowMs() < end && !c.ended()) {
        std::this_thread::sleep_for(std::chrono::milliseconds(60));
        c.Pump(0);
    }
    if (c.ended()) {
        std::lock_guard<std::mutex> g(tally.lock);
        ++tally.dropped;
    }
    return Examine(c.frames(), c.broken()).error;
}

// Stops reading after its first message: once its window and the server's
// send buffer are full, the server must let it go within its stale time
// rather than wait. Then it reads what was left for it.
std::string Stopped(Tally& tally) {
    Client c;
    if (!c.Connect(kPluginPort, 4096) || !c.Handshake(kWait)) return "no handshake";
    const std::int64_t deadline = NowMs() + kWait;
    while (c.frames().empty() && NowMs() < deadline) {
        if (!c.Pump(10)) return "ended before any message";
    }
    const std::int64_t stall = NowMs() + kStall;
    while (!c.ServerEnded(kPluginPort)) {
        if (NowMs() > stall) return "never dropped although it stopped reading";
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    if (!c.WaitEnd(kWait)) return "dropped, but the connection did not end";
    {
        std::lock_guard<std::mutex> g(tally.lock);
        ++tally.dropped;
    }
    return Examine(c.frames(), c.broken()).error;
}

std::string ResetMidFrame() {
    Client c;
    if (!c.Connect(kPluginPort) || !c.Handshake(kWait)) return "no handshake";
    // Whole frames first, then into the middle of the next one.
    const std::int64_t deadline = NowMs() + kWait;
    while (c.frames().empty() && NowMs() < deadline) {
        if (!c.Pump(10)) return "ended before any message";
    }
    if (!c.ReadExactly(c.partialBytes() > 0 ? 1 : 100, kWait)) return "no frame to cut";
    c.Reset();
    return "";
}

std::string HalfHandshake(std::mt19937& rng) {
    Client c;
    if (!c.Connect(kPluginPort)) return "no connection";
    const std::string request =
        "GET / HTTP/1.1\r\nHost: 127.0.0.1:49100\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
        "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\n\r\n";
    const std::size_t cut = 1 + rng() % (request.size() - 2);
    if (!c.SendRaw(request.substr(0, cut))) return "the first part could not be sent";
    std::this_thread::sleep_for(std::chrono::milliseconds(20 + rng() % 400));
    switch (rng() % 3) {
        case 0: c.Close(); return "";
        case 1: c.Reset(); return "";
        default: break;
    }
    // The rest, late: a request over several writes is still answered.
    if (!c.SendRaw(request.substr(cut))) return "the rest could not be sent";
    if (!c.AwaitResponse(kWait)) return "a request sent in two parts was not answered";
    c.Pump(20);
    return Examine(c.frames(), c.broken()).error;
}

// The start of the answer to what is no WebSocket request.
const std::string kBadRequest = "HTTP/1.1 400 Bad Request\r\n";

// A request the server must refuse: it answers with a 400 (`answer` is its
// status line) for what is no WebSocket request, with nothing past the
// 16 KiB bound, then closes. Read as raw bytes: the answer is HTTP, not frames.
std::string Refused(const std::string& request, const std::string& answer) {
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return "no socket";
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(kPluginPort);
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0) {
        close(fd);
        return "no connection";
    }
    // May fail part way once the server has closed.
    (void)send(fd, request.data(), request.size(), MSG_NOSIGNAL);
    std::string got;
    bool ended = false;
    const std::int64_t until = NowMs() + kWait;
    while (!ended && NowMs() < until) {
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, 100) != 1) continue;
        char buf[4096];
        const ssize_t n = recv(fd, buf, sizeof buf, 0);
        if (n > 0) got.append(buf, static_cast<std::size_t>(n));
        else ended = true;  // an orderly close or a reset
    }
    close(fd);
    if (!ended) return "not closed";
    if (answer.empty() && !got.empty()) return "an answer to a request past the bound";
    if (!answer.empty() && (got.rfind(answer, 0) != 0 || got.find("monitor.html") == std::string::npos))
        return "not the 400 answer";
    return "";
}

// A frame that breaks the rules ends the connection with our Close of the
// rule's code as the last frame; what came before is sound.
std::string Broken(std::mt19937& rng, bool longControl) {
    Client c;
    if (!c.Connect(kPluginPort, 1 << 20) || !c.Handshake(kWait)) return "no handshake";
    c.Pump(50);
    bool sent;
    std::string code = "\x03\xea";  // 1002, protocol error
    if (longControl) {
        sent = c.SendFrame(0x9, std::string(126, 'p'));
    } else {
        switch (rng() % 6) {
            case 0: sent = c.SendFrame(0x1, "not masked", false); break;
            case 1: sent = c.SendRaw(std::string("\xC1\x80\x00\x00\x00\x00", 6)); break;  // RSV1
            case 2: sent = c.SendFrame(0x0, "a continuation of nothing"); break;
            case 3: sent = c.SendFrame(0x8, "\x03\xed"); break;  // 1005 may not be sent
            case 4:  // a text message whose second fragment breaks its UTF-8
                sent = c.SendFrame(0x01, "caf\xc3", true, false) && c.SendFrame(0x0, "\xa9\xc0");
                code = "\x03\xef";  // 1007, invalid data
                break;
            default: sent = c.SendFrame(0x3, "opcode 3"); break;
        }
    }
    if (!sent) return "could not send the frame";
    if (!c.WaitEnd(kWait)) return "not ended after a frame that breaks the rules";
    const Stream s = Examine(c.frames(), c.broken());
    if (!s.error.empty()) return s.error;
    if (!s.pongs.empty()) return "a pong for a broken frame";
    if (s.closes.size() != 1 || s.closes[0] != code) return "not ended with the rule's Close code";
    return "";
}

std::string CloseAtOnce() {
    Client c;
    if (!c.Connect(kPluginPort) || !c.Handshake(kWait)) return "no handshake";
    if (!c.SendFrame(0x8, std::string("\x0f\xa0", 2) + "going away")) return "no close sent";
    if (!c.WaitEnd(kWait)) return "not ended after a Close";
    const Stream s = Examine(c.frames(), c.broken());
    if (!s.error.empty()) return s.error;
    if (s.closes.size() != 1 || s.closes[0] != std::string("\x0f\xa0", 2))
        return "the Close was not echoed with its code and only that";
    return "";
}

void Worker(int id, std::int64_t until, Tally& tally) {
    std::mt19937 rng(static_cast<unsigned>(id * 7919 + 17));
    std::size_t turn = static_cast<std::size_t>(id);
    while (NowMs() < until) {
        const Kind k = kKinds[turn++ % (sizeof kKinds / sizeof kKinds[0])];
        const int life = 100 + static_cast<int>(rng() % 1400);
        long messages = 0;
        std::string failure;
        switch (k) {
            case Kind::Healthy: failure = Healthy(tally, life, rng, false, &messages); break;
            case Kind::BigText: failure = Healthy(tally, life, rng, true, &messages); break;
            case Kind::Slow: failure = Slow(tally, life); break;
            case Kind::Stopped: failure = Stopped(tally); break;
            case Kind::ResetMidFrame: failure = ResetMidFrame(); break;
            case Kind::HalfHandshake: failure = HalfHandshake(rng); break;
            case Kind::Garbage: {
                std::string junk(1 + rng() % 300, '\0');
                for (char& ch : junk) ch = static_cast<char>(rng());
                failure = Refused(junk + "\r\n\r\n", kBadRequest);
                break;
            }
            case Kind::HugeRequest:
                failure = Refused("GET / HTTP/1.1\r\nCookie: " + std::string(17000, 'c'), "");
                break;
            case Kind::Malformed: failure = Broken(rng, false); break;
            case Kind::LongControl: failure = Broken(rng, true); break;
            case Kind::CloseFrame: failure = CloseAtOnce(); break;
        }
        tally.Add(k, failure, messages);
    }
}

TEST(Soak, ChurnOfEveryKindOfClientThenStopAndUnload) {
    RaiseDescriptorLimit();
    const int threadsBefore = ThreadBaseline();
    const int fdsBefore = DescriptorCount();
    {
        Host host;
        ASSERT_TRUE(host.error().empty()) << host.error();
        ASSERT_TRUE(host.Start()) << "XPluginStart failed: is port 49100 taken?";

        const int seconds = SoakSeconds();
        const std::int64_t began = NowMs();
        const std::int64_t until = began + seconds * 1000;
        constexpr int kWorkers = 12;
        Tally tally;
        std::atomic<int> running{kWorkers};
        std::vector<std::thread> workers;
        for (int i = 0; i < kWorkers; ++i) {
            workers.emplace_back([&, i] {
                Worker(i, until, tally);
                running.fetch_sub(1);
            });
        }
        // The host ticks until the last session is over: stopped readers
        // wait for the broadcasts that fill their windows.
        while (running.load() > 0) {
            host.Frame();
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        for (auto& w : workers) w.join();

        // Stop with clients still there: registered ones, and one that is
        // still in its handshake. Stop ends them all.
        std::vector<std::unique_ptr<Client>> lingering;
        for (int i = 0; i < 3; ++i) {
            lingering.push_back(std::make_unique<Client>());
            ASSERT_TRUE(lingering.back()->Connect(kPluginPort) && lingering.back()->Handshake(kWait));
        }
        Client half;
        ASSERT_TRUE(half.Connect(kPluginPort) && half.SendRaw("GET / HTTP/1.1\r\nHost: x\r\n"));
        for (int i = 0; i < 20; ++i) host.Frame();
        const long ticks = host.ticks();
        const double elapsed = static_cast<double>(NowMs() - began) / 1000.0;
        EXPECT_TRUE(host.error().empty()) << host.error();
        host.Stop();
        for (auto& c : lingering) {
            EXPECT_TRUE(c->WaitEnd(kWait)) << "a registered client outlived XPluginStop";
            EXPECT_EQ(Examine(c->frames(), c->broken()).error, "");
        }
        EXPECT_TRUE(half.WaitEnd(kWait)) << "a handshake outlived XPluginStop";
        host.Unload();

        int total = 0;
        std::cout << "[ soak     ] " << seconds << " s of churn, " << ticks << " ticks in "
                  << static_cast<int>(elapsed) << " s (" << static_cast<int>(static_cast<double>(ticks) / elapsed)
                  << " a second)\n";
        for (const auto& s : tally.sessions) {
            std::cout << "[ soak     ]   " << s.second << " " << s.first << " sessions\n";
            total += s.second;
        }
        std::cout << "[ soak     ] " << total << " sessions; healthy clients received "
                  << tally.healthyMessages << " messages in order and " << tally.pongs << " pongs for "
                  << tally.pings << " pings; " << tally.dropped << " slow or stopped readers dropped"
                  << std::endl;
        for (const std::string& f : tally.failures) ADD_FAILURE() << f;
        EXPECT_GT(total, 4 * seconds) << "too few sessions for a soak";
        EXPECT_GT(tally.healthyMessages, 0);
    }
    EXPECT_EQ(SettledThreadCount(threadsBefore), threadsBefore) << "threads left running after stop and unload";
    EXPECT_EQ(DescriptorCount(), fdsBefore) << "descriptors left open after stop and unload";
}

}  // namespace
}  // namespace soak
