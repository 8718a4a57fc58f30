// The running server on real loopback sockets, driven by the tests' own
// blocking client. Every test ends with the server stopped and checks that
// it left no thread, descriptor or registration behind.
#include <gtest/gtest.h>

#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <chrono>
#include <condition_variable>
#include <map>
#include <memory>
#include <set>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "server/connection.h"
#include "server/frames.h"
#include "server/handshake.h"
#include "server/listener.h"
#include "server/net.h"
#include "server/registry.h"
#include "support.h"

namespace {

using testsupport::Client;
using testsupport::ClientFrame;
using testsupport::CountDescriptors;
using testsupport::CountThreads;
using testsupport::ServerFrame;
using testsupport::WaitUntil;
using vantorra::CountClients;
using vantorra::serverState;

const std::string kRfcResponse =
    "HTTP/1.1 101 Switching Protocols\r\n"
    "Upgrade: websocket\r\n"
    "Connection: Upgrade\r\n"
    "Sec-WebSocket-Accept: s3pPLMBiTxaQ9kYGzzhZRbK+xOo=\r\n"
    "Server: VantorraBridge/" VANTORRA_VERSION "\r\n\r\n";

std::size_t CountConnections() { return vantorra::CountPlacesInUse(); }

std::vector<vantorra::SocketHandle> Registered() {
    std::vector<vantorra::SocketHandle> sockets(2048);
    sockets.resize(vantorra::RegisteredSockets(sockets.data(), sockets.size()));
    return sockets;
}

// The ids of the process's threads now.
std::set<std::string> Tasks() {
    std::set<std::string> ids;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/task")) {
        ids.insert(entry.path().filename().string());
    }
    return ids;
}

// ThreadSanitizer starts a thread of its own with the process's first one:
// one thread come and gone first (and gone from /proc too, where a joined
// thread lingers for a moment), so that it is counted before, not after.
std::size_t CountThreadsAfterOne() {
    static bool once = false;
    if (!once) {
        once = true;
        std::atomic<long> tid{0};
        std::thread([&] { tid.store(static_cast<long>(syscall(SYS_gettid))); }).join();
        const std::string task = "/proc/self/task/" + std::to_string(tid.load());
        WaitUntil([&] { return !std::filesystem::exists(task); }, 1000);
    }
    return CountThreads();
}

// Where the process stood before the server started.
struct Baseline {
    std::size_t threads = CountThreadsAfterOne();
    std::size_t descriptors = CountDescriptors();
    std::set<std::string> tasks = Tasks();  // this one, and a sanitizer's own

    void ExpectThreadsBack() const {
        // A joined thread can linger in /proc for a moment after its join.
        EXPECT_TRUE(WaitUntil([&] { return CountThreads() == threads; }))
            << CountThreads() << " threads, " << threads << " before";
    }
    void ExpectAllBack() const {
        ExpectThreadsBack();
        EXPECT_EQ(CountDescriptors(), descriptors);
        EXPECT_EQ(CountClients(), 0u);
        EXPECT_EQ(CountConnections(), 0u);
        EXPECT_FALSE(serverState.running.load());
        EXPECT_EQ(serverState.listenSocket.load(), vantorra::kInvalidSocket);
    }
};

class Server : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(vantorra::StartServerOnPort(0));
        port = vantorra::ListeningPort();
        ASSERT_NE(port, 0);
    }
    void TearDown() override {
        vantorra::StopServer();
        before.ExpectAllBack();
    }

    // A client that has been answered and registered.
    std::unique_ptr<Client> Join() {
        std::size_t n = CountClients();
        auto c = std::make_unique<Client>(port);
        EXPECT_EQ(c->Handshake(), kRfcResponse);
        EXPECT_TRUE(WaitUntil([&] { return CountClients() == n + 1; }));
        return c;
    }

    Baseline before;  // taken before SetUp starts the server
    std::uint16_t port = 0;
};

// --- The handshake, as real clients send it -------------------------------

struct HandshakeCase {
    const char* name;
    std::vector<std::string> pieces;  // written one after the other
    const char* accept;               // nullptr: refused, with the answer below
    bool closeAfter = false;          // the client ends its side after the pieces
    vantorra::HandshakeStatus refusal = vantorra::HandshakeStatus::Refused;  // none: no word
};

TEST_F(Server, HandshakeOverTheWire) {
    using testsupport::Request;
    const std::string rfc = Request("Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==");
    const std::string cookie = "Cookie: " + std::string(16000, 'c') + "\r\n";
    std::string tooLong = rfc;
    tooLong.insert(tooLong.find("Sec-"), cookie + "X: " + std::string(500, 'x') + "\r\n");
    std::string justFits = Request(cookie + "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==");
    justFits.insert(justFits.find("Cookie"),
                    "X: " + std::string(vantorra::MaxRequestBytes - justFits.size() - 5, 'x') + "\r\n");
    ASSERT_EQ(justFits.size(), vantorra::MaxRequestBytes);

    const char* rfcAccept = "s3pPLMBiTxaQ9kYGzzhZRbK+xOo=";
    const HandshakeCase cases[] = {
        {"rfc sample", {rfc}, rfcAccept},
        {"lower-case name", {Request("sec-websocket-key: dGhlIHNhbXBsZSBub25jZQ==")}, rfcAccept},
        {"blanks around the key",
         {Request("Sec-WebSocket-Key: \t dGhlIHNhbXBsZSBub25jZQ== \t")}, rfcAccept},
        {"empty key", {Request("Sec-WebSocket-Key:")}, "Kfh9QIsMVZcl6xEPYxPHzW8SZ8w="},
        {"split over several writes",
         {rfc.substr(0, 10), rfc.substr(10, 50), rfc.substr(60, rfc.size() - 62), rfc.substr(rfc.size() - 2)},
         rfcAccept},
        {"a 16 KiB request", {justFits.substr(0, 9000), justFits.substr(9000)}, rfcAccept},
        {"tail of a longer name", {Request("X-Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==")}, nullptr,
         false, vantorra::HandshakeStatus::NotWebSocket},
        {"no key", {Request("Origin: null")}, nullptr, false, vantorra::HandshakeStatus::NotWebSocket},
        {"a page request", {"GET / HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n"}, nullptr, false,
         vantorra::HandshakeStatus::NotWebSocket},
        {"a page request with a body, closed after",
         {"POST / HTTP/1.1\r\nContent-Length: 5000\r\n\r\n", std::string(5000, 'b')}, nullptr, true,
         vantorra::HandshakeStatus::NotWebSocket},
        {"version 8",
         {"GET / HTTP/1.1\r\nUpgrade: websocket\r\nSec-WebSocket-Version: 8\r\n"
          "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n\r\n"},
         nullptr, false, vantorra::HandshakeStatus::WrongVersion},
        {"over 16 KiB", {tooLong}, nullptr},
        {"over 16 KiB with no end", {std::string(20000, 'G')}, nullptr},
        {"closed before the end", {rfc.substr(0, 40)}, nullptr, true},
        {"closed before sending", {}, nullptr, true},
    };
    for (const HandshakeCase& c : cases) {
        SCOPED_TRACE(c.name);
        Client client(port);
        for (std::size_t i = 0; i < c.pieces.size(); ++i) {
            client.Send(c.pieces[i]);
            // Not answered before the request is whole.
            if (i + 1 < c.pieces.size() && c.refusal == vantorra::HandshakeStatus::Refused) {
                EXPECT_TRUE(client.Silent(20));
            }
        }
        if (c.closeAfter) client.ShutdownWrite();
        if (c.accept != nullptr) {
            std::string expected = kRfcResponse;
            expected.replace(expected.find(rfcAccept), 28, c.accept);
            EXPECT_EQ(client.Receive(vantorra::HandshakeResponseSize), expected);
            EXPECT_TRUE(WaitUntil([] { return CountClients() == 1; }));
            client.ShutdownWrite();
            EXPECT_TRUE(client.ReadToEnd(nullptr));
            EXPECT_TRUE(WaitUntil([] { return CountClients() == 0; }));
        } else {
            // The answer whole (an empty one for those past the bound), then
            // the end: an orderly one, since the server read out the rest.
            std::string got;
            EXPECT_TRUE(client.ReadToEnd(&got));
            EXPECT_EQ(got, vantorra::RefusalResponse(c.refusal));
            EXPECT_EQ(CountClients(), 0u);
        }
    }
}

// Frames that come in the same write as the request are the first frames.
TEST_F(Server, BytesAfterTheRequestAreFrames) {
    Client c(port);
    c.Send(testsupport::Request("Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==") +
           ClientFrame(0x89, "early"));
    EXPECT_EQ(c.Receive(vantorra::HandshakeResponseSize), kRfcResponse);
    ServerFrame f;
    ASSERT_TRUE(testsupport::ReadServerFrame(c, &f));
    EXPECT_EQ(f.firstByte, 0x8A);
    EXPECT_EQ(f.payload, "early");
}

// --- Broadcast --------------------------------------------------------------

TEST_F(Server, EveryClientGetsEveryFrameInOrder) {
    std::vector<std::unique_ptr<Client>> clients;
    for (int i = 0; i < 3; ++i) clients.push_back(Join());
    std::vector<std::string> messages;
    for (std::size_t n : {0u, 125u, 126u, 1500u, 65535u, 65536u, 70000u}) {
        std::string m(n, 'm');
        for (std::size_t i = 0; i < n; ++i) m[i] = static_cast<char>(i * 31 + n);
        messages.push_back(m);
    }
    for (const std::string& m : messages) vantorra::Broadcast(m);
    // What a socket could not take at once goes on at the next ticks, which
    // this thread plays while the readers take their frames.
    std::atomic<bool> read{false};
    std::thread ticks([&] {
        while (!read.load()) {
            vantorra::Broadcast(std::nullopt, std::nullopt);
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    });
    for (auto& c : clients) {
        for (const std::string& m : messages) {
            ServerFrame f;
            ASSERT_TRUE(testsupport::ReadServerFrame(*c, &f));
            EXPECT_EQ(f.firstByte, 0x81);
            EXPECT_EQ(f.payload, m);
        }
    }
    read.store(true);
    ticks.join();
    EXPECT_EQ(CountClients(), 3u);
}

// The tick never sends on a socket its connection thread is reading: it
// leaves the frame in the outbox, and the thread sends it as soon as its
// read is done, without waiting for another tick. A client that keeps
// sending small data frames (within its read budget; they get no answer,
// so nothing else would carry the frame out) keeps its thread reading;
// each message, broadcast once, must still arrive whole and in order.
TEST_F(Server, AFrameBroadcastWhileItsThreadReadsGoesOutWithoutAnotherTick) {
    auto c = Join();
    std::atomic<bool> done{false};
    std::thread sender([&] {
        const std::string data = ClientFrame(0x82, "d");
        while (!done.load()) {
            c->Send(data);
            std::this_thread::sleep_for(std::chrono::microseconds(250));
        }
    });
    for (int i = 0; i < 2000; ++i) {
        const std::string m = "message " + std::to_string(i);
        vantorra::Broadcast(m);
        ServerFrame f;
        // No other tick comes: a frame left behind would never arrive.
        ASSERT_TRUE(testsupport::ReadServerFrame(*c, &f, 10000)) << "message " << i << " did not arrive";
        ASSERT_EQ(f.firstByte, 0x81);
        ASSERT_EQ(f.payload, m);
    }
    done.store(true);
    sender.join();
    EXPECT_EQ(CountClients(), 1u);
}

// Sockets made here stand in for clients whose sends fail in the two ways
// a send can: a peer that reset, and a socket already shut down. The send
// to the latter fails with EPIPE, which raises SIGPIPE unless suppressed;
// this process keeps SIGPIPE's default action, so a leak would end it.
TEST_F(Server, FailedClientsAreShutDownAndRemovedTheOthersServed) {
    std::vector<testsupport::LoopbackPair> p;
    for (int i = 0; i < 4; ++i) p.push_back(testsupport::MakeLoopbackPair());
    linger l{1, 0};
    setsockopt(p[1].client, SOL_SOCKET, SO_LINGER, &l, sizeof l);
    close(p[1].client);
    p[1].client = -1;
    pollfd reset{p[1].server, POLLIN, 0};
    ASSERT_EQ(poll(&reset, 1, 5000), 1);  // the reset has arrived
    shutdown(p[3].server, SHUT_WR);
    for (auto& x : p) ASSERT_TRUE(vantorra::AddClient(x.server));

    vantorra::Broadcast("one");
    vantorra::Broadcast("two");
    EXPECT_EQ(Registered(), (std::vector<vantorra::SocketHandle>{p[0].server, p[2].server}));
    for (int i : {0, 2}) {
        char buf[16];
        EXPECT_EQ(recv(p[i].client, buf, 10, MSG_WAITALL), 10);
        EXPECT_EQ(std::string(buf, 10), "\x81\x03one\x81\x03two");
    }
    vantorra::CloseAllClients();
    for (auto& x : p) {
        close(x.server);
        if (x.client != -1) close(x.client);
    }
}

// A client that stops reading, or reads more slowly than frames come,
// fills its buffers; from then on a send cannot take a whole frame. The
// broadcast must neither wait for it nor ever send it more after a cut
// frame (a slow reader makes room again, so that would corrupt its
// stream), and the others must go on.
TEST_F(Server, LaggingClientIsDroppedOthersServed) {
    for (std::size_t readPerFrame : {std::size_t{0}, std::size_t{16384}}) {
        SCOPED_TRACE(readPerFrame);
        Client lagging(port, 4096);
        EXPECT_EQ(lagging.Handshake(), kRfcResponse);
        ASSERT_TRUE(WaitUntil([] { return CountClients() == 1; }));
        auto a = Join();
        auto b = Join();

        std::string m(32768, 'x');
        int sent = 0;
        std::string laggingGot;
        auto broadcastAndCheck = [&] {
            for (int k = 0; k < 4; ++k) m[static_cast<std::size_t>(k)] = static_cast<char>(sent >> (8 * k));
            vantorra::Broadcast(m);
            ++sent;
            // The healthy readers catch up before the next one, as they
            // would between two ticks.
            for (Client* c : {a.get(), b.get()}) {
                ServerFrame f;
                ASSERT_TRUE(testsupport::ReadServerFrame(*c, &f));
                ASSERT_EQ(f.payload, m);
            }
            if (readPerFrame != 0) laggingGot += lagging.Receive(readPerFrame, 1000);
        };
        while (CountClients() == 3 && sent < 5000) broadcastAndCheck();
        ASSERT_EQ(CountClients(), 2u) << "still registered after " << sent << " frames";
        const int beforeDrop = sent;
        for (int i = 0; i < 3; ++i) broadcastAndCheck();

        // What the lagging client gets: whole frames in order, at most one
        // cut frame after them, then the end.
        ASSERT_TRUE(lagging.ReadToEnd(&laggingGot, 10000));
        std::size_t off = 0;
        int index = 0;
        while (off < laggingGot.size()) {
            ASSERT_LE(off + 4, laggingGot.size());
            ASSERT_EQ(laggingGot.substr(off, 4), std::string("\x81\x7E\x80\x00", 4)) << index;
            std::size_t left = laggingGot.size() - off - 4;
            if (left < m.size()) break;  // the cut frame, the last bytes of all
            int got = 0;
            for (int k = 0; k < 4; ++k) got |= static_cast<std::uint8_t>(laggingGot[off + 4 + k]) << (8 * k);
            ASSERT_EQ(got, index);
            ++index;
            off += 4 + m.size();
        }
        EXPECT_LT(index, beforeDrop);
        a.reset();
        b.reset();
        ASSERT_TRUE(WaitUntil([] { return CountClients() == 0; }));
    }
}

TEST_F(Server, PeerThatResetsIsRemoved) {
    auto gone = Join();
    auto stays = Join();
    gone->Reset();
    // Its own connection thread or the broadcast notices first; either way
    // it goes, with no signal, and the other is still served.
    for (int i = 0; i < 50 && CountClients() == 2; ++i) {
        vantorra::Broadcast("tick");
        ServerFrame f;
        ASSERT_TRUE(testsupport::ReadServerFrame(*stays, &f));
    }
    EXPECT_TRUE(WaitUntil([] { return CountClients() == 1; }));
    vantorra::Broadcast("after");
    ServerFrame f;
    do {
        ASSERT_TRUE(testsupport::ReadServerFrame(*stays, &f));
    } while (f.payload == "tick");
    EXPECT_EQ(f.payload, "after");
}

// --- Frames from the client ---------------------------------------------------

TEST_F(Server, PingsAreAnsweredWithTheirPayload) {
    auto c = Join();
    for (const std::string& payload : {std::string("abc"), std::string(), std::string(125, '\xFE')}) {
        c->Send(ClientFrame(0x89, payload));
        ServerFrame f;
        ASSERT_TRUE(testsupport::ReadServerFrame(*c, &f));
        EXPECT_EQ(f.firstByte, 0x8A);
        EXPECT_EQ(f.payload, payload);
    }
    // A ping that trickles in, after a long binary frame, still gets its pong.
    const std::string stream = ClientFrame(0x82, std::string(60000, 'b')) + ClientFrame(0x89, "late");
    for (std::size_t off = 0; off < stream.size(); off += 7001) c->Send(stream.substr(off, 7001));
    ServerFrame f;
    ASSERT_TRUE(testsupport::ReadServerFrame(*c, &f));
    EXPECT_EQ(f.firstByte, 0x8A);
    EXPECT_EQ(f.payload, "late");
    EXPECT_EQ(CountClients(), 1u);
}

// The read budget is a bucket: 64 KiB at once, then 64 KiB a second. Two
// bursts that together pass the burst within much less than the refill's
// time end the connection, also when a second since the handshake ends
// between them (where a window that restarts each second would let both
// through); the same bursts a refill apart are served. The gaps are paces,
// far from the bucket's edge either way (a 60 KB burst's refill takes
// under 0.9 s), so a busy machine's delays do not turn one case into the
// other.
TEST_F(Server, TheReadBudgetRefillsAtItsRateAcrossEverySecond) {
    struct Case {
        const char* name;
        int firstAfterMs;  // the first burst, after the handshake
        int gapMs;         // the second, after the first
        bool closed;
    };
    const Case cases[] = {
        {"two bursts 0.2 s apart around the first second's end", 900, 200, true},
        {"two bursts at once", 0, 0, true},
        {"two bursts 2 s apart", 0, 2000, false},
    };
    const std::string burst = ClientFrame(0x82, std::string(60000, 'b'));
    static_assert(60000 < vantorra::ReadBurstBytes && 2 * 60000 > vantorra::ReadBurstBytes);
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        auto c = Join();
        std::this_thread::sleep_for(std::chrono::milliseconds(k.firstAfterMs));
        c->Send(burst);
        std::this_thread::sleep_for(std::chrono::milliseconds(k.gapMs));
        c->Send(burst);
        if (k.closed) {
            std::string got;
            EXPECT_TRUE(c->ReadToEnd(&got));
            EXPECT_EQ(got, std::string("\x88\x0F\x03\xF0", 4) + "sent too much");
            EXPECT_TRUE(WaitUntil([] { return CountClients() == 0; }));
            EXPECT_EQ(serverState.events.sentTooMuch.exchange(0), 1u);
        } else {
            c->Send(ClientFrame(0x89, "still here"));
            ServerFrame f;
            ASSERT_TRUE(testsupport::ReadServerFrame(*c, &f));
            EXPECT_EQ(f.firstByte, 0x8A);
            EXPECT_EQ(f.payload, "still here");
            EXPECT_EQ(CountClients(), 1u);
        }
    }
}

// Over the wire, one case of each answer (the frame reader's own tests hold
// the whole table): the last frame of ours, then the end.
TEST_F(Server, CloseIsAnsweredThenTheConnectionEnds) {
    struct Case {
        std::string frames;
        std::string reply;
    };
    const Case cases[] = {
        {ClientFrame(0x88, std::string("\x03\xE8" "bye", 5)), std::string("\x88\x02\x03\xE8", 4)},
        {ClientFrame(0x88, std::string("\x0F\xA0", 2)), std::string("\x88\x02\x0F\xA0", 4)},
        {ClientFrame(0x88, ""), std::string("\x88\x00", 2)},
        {ClientFrame(0x88, std::string("\x03\xED", 2)), std::string("\x88\x02\x03\xEA", 4)},  // 1005: 1002
        {ClientFrame(0x88, std::string("\x03\xE8\xC0", 3)), std::string("\x88\x02\x03\xEF", 4)},  // 1007
        {ClientFrame(0x81, "not masked", false), std::string("\x88\x02\x03\xEA", 4)},
        {ClientFrame(0x80, "no message"), std::string("\x88\x02\x03\xEA", 4)},
        {ClientFrame(0x01, "caf\xC3") + ClientFrame(0x80, "\xA9 \xFF"), std::string("\x88\x02\x03\xEF", 4)},
    };
    for (const Case& k : cases) {
        auto c = Join();
        c->Send(k.frames);
        std::string got;
        EXPECT_TRUE(c->ReadToEnd(&got));
        EXPECT_EQ(got, k.reply);
        EXPECT_TRUE(WaitUntil([] { return CountClients() == 0; }));
    }
}

// Our Close must be the last frame on its connection (RFC 6455 5.5.1), also
// when a broadcast runs while the client's Close is being answered. The
// window is a few instructions wide, so the test makes many of them, from
// several clients at once. The ticker does not stream frames faster than a
// client keeps up with on a busy machine (one held off the CPU for a few
// milliseconds would fill its socket and outbox and be dropped as not
// reading, with no Close to answer): it ticks every millisecond, and a
// client about to send its Close calls a short burst of broadcasts right
// then, so that they meet the answer wherever the scheduler puts them.
TEST_F(Server, NoBroadcastFrameFollowsTheCloseReply) {
    constexpr int kClients = 4, kRounds = 150;
    const unsigned droppedBefore = serverState.events.notReading.load();
    std::atomic<bool> done{false};
    std::atomic<int> closesCalled{0};
    std::atomic<int> framesAfterClose{0};
    std::atomic<int> unanswered{0};
    std::atomic<int> answeredRounds{0};
    std::mutex m;
    std::condition_variable wake;
    std::vector<std::string> notes;  // what each unanswered round saw, under m
    const auto Note = [&](const std::string& what) {
        std::lock_guard<std::mutex> lock(m);
        ++unanswered;
        notes.push_back(what);
    };
    std::thread ticker([&] {
        const std::string message(200, 'a');
        int seen = 0;
        while (!done.load()) {
            vantorra::Broadcast(message);
            std::unique_lock<std::mutex> lock(m);
            wake.wait_for(lock, std::chrono::milliseconds(1),
                          [&] { return done.load() || closesCalled.load() != seen; });
            lock.unlock();
            // One burst for however many Closes came since the last.
            if (closesCalled.load() != seen) {
                seen = closesCalled.load();
                for (int k = 0; k < 4; ++k) vantorra::Broadcast(message);
            }
        }
    });
    std::vector<std::thread> clients;
    for (int t = 0; t < kClients; ++t) {
        clients.emplace_back([&] {
            // A client the tick dropped as not reading before its Close was
            // answered (the end of its connection, then) plays the round
            // again, a few times at most; each such end is counted below
            // against the server's own count of those drops.
            int answered = 0;
            for (int tries = 0; answered < kRounds && tries < 2 * kRounds && framesAfterClose.load() == 0;
                 ++tries) {
                Client c(port);
                if (c.Handshake() != kRfcResponse) {
                    Note("no 101");
                    return;
                }
                ServerFrame f;
                if (!testsupport::ReadServerFrame(c, &f)) {  // registered once one arrives
                    Note("no first frame");
                    return;
                }
                {
                    std::lock_guard<std::mutex> lock(m);
                    ++closesCalled;
                }
                wake.notify_one();
                c.Send(ClientFrame(0x88, std::string("\x03\xE8", 2)));
                bool closed = false;
                int frames = 0;
                std::string otherClose;
                const auto sentAt = std::chrono::steady_clock::now();
                while (testsupport::ReadServerFrame(c, &f, 5000)) {
                    ++frames;
                    if (closed) ++framesAfterClose;
                    // Ours echoes 1000; 1008 "not reading" is the tick's drop.
                    if (f.firstByte == 0x88 && !closed) {
                        closed = f.payload.substr(0, 2) == std::string("\x03\xE8", 2);
                        if (!closed) otherClose = f.payload;
                    }
                }
                if (closed) {
                    ++answered;
                } else {
                    char b;
                    const long end = recv(c.fd(), &b, 1, MSG_DONTWAIT);
                    const int err = errno;
                    Note("the end without our Close after " + std::to_string(frames) + " frames, " +
                         std::to_string(std::chrono::duration_cast<std::chrono::milliseconds>(
                                            std::chrono::steady_clock::now() - sentAt)
                                            .count()) +
                         " ms; then recv " + std::to_string(end) + " errno " + std::to_string(end < 0 ? err : 0) +
                         (otherClose.empty() ? "" : "; a Close of " + std::to_string(otherClose.size()) + " bytes"));
                }
            }
            answeredRounds += answered;
        });
    }
    for (std::thread& t : clients) t.join();
    done.store(true);
    wake.notify_one();
    ticker.join();
    const unsigned dropped = serverState.events.notReading.exchange(0) - droppedBefore;
    EXPECT_EQ(framesAfterClose.load(), 0);
    std::string seen;
    for (const std::string& n : notes) seen += "\n  " + n;
    EXPECT_LE(static_cast<unsigned>(unanswered.load()), dropped) << "a Close not answered, its client not dropped:" << seen;
    if (framesAfterClose.load() == 0) {
        EXPECT_EQ(answeredRounds.load(), kClients * kRounds);
    }
    std::cout << "[ closes   ] " << closesCalled.load() << " Closes, bursts of broadcasts meeting them; "
              << dropped << " clients dropped as not reading first" << std::endl;
}

// --- Threads of finished connections ------------------------------------------

TEST_F(Server, FinishedConnectionsAreReaped) {
    for (int i = 0; i < 30; ++i) {
        auto c = Join();
        c->ShutdownWrite();
        EXPECT_TRUE(c->ReadToEnd(nullptr));
    }
    // Joined by the accept thread on its next pass, at the latest after one
    // accept wait.
    EXPECT_TRUE(WaitUntil([] { return CountConnections() == 0; }));
}

// --- What clients can make the server spend ------------------------------------

// The bound counts handshaking and registered connections together; one past
// it gets its 101 and Close 1013 "full" at once from the accept thread, with
// no thread started for it, and a place that frees up is taken by the next
// client.
TEST_F(Server, ConnectionsPastTheBoundAreClosedAtOnce) {
    constexpr std::size_t kBound = vantorra::MaxConnections;
    std::vector<std::unique_ptr<Client>> registered, silent;
    for (std::size_t i = 0; i < kBound / 2; ++i) registered.push_back(Join());
    // One by one, each accepted before the next: a burst would overrun the
    // listen backlog of 4, a dropped SYN is retried only after 1 s, and the
    // first silent ones would reach their deadline before the last arrive.
    for (std::size_t i = registered.size(); i < kBound; ++i) {
        silent.push_back(std::make_unique<Client>(port));
        ASSERT_TRUE(WaitUntil([&] { return CountConnections() == i + 1; }));
    }
    // A place is taken before its thread starts: the count waits for the
    // threads to be there, and must then hold exactly one each.
    const std::size_t threadsAtBound = before.threads + 1 + kBound;
    EXPECT_TRUE(WaitUntil([&] { return CountThreads() >= threadsAtBound; }));
    EXPECT_EQ(CountThreads(), threadsAtBound);

    for (int i = 0; i < 20; ++i) {
        Client refused(port);
        refused.Send(testsupport::Request("Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ=="));
        std::string got;
        EXPECT_TRUE(refused.ReadToEnd(&got));
        EXPECT_EQ(got, kRfcResponse + std::string("\x88\x06\x03\xF5", 4) + "full");
    }
    EXPECT_EQ(serverState.events.refusedFull.exchange(0), 20u);
    EXPECT_EQ(CountConnections(), kBound);
    EXPECT_EQ(CountThreads(), threadsAtBound);
    EXPECT_EQ(CountClients(), kBound / 2);

    // The registered ones were served all along.
    vantorra::Broadcast("still here");
    for (auto& c : registered) {
        ServerFrame f;
        ASSERT_TRUE(testsupport::ReadServerFrame(*c, &f));
        EXPECT_EQ(f.payload, "still here");
    }
    registered.pop_back();
    silent.pop_back();
    // Both places free, not only the registered one's: the silent one's
    // thread sees its end on its own time.
    ASSERT_TRUE(WaitUntil([] { return CountClients() == kBound / 2 - 1; }));
    ASSERT_TRUE(WaitUntil([] { return CountConnections() == kBound - 2; }));
    auto a = Join();
    auto b = Join();
    EXPECT_EQ(CountConnections(), kBound);
}

// A connection past the bound that goes on sending after its answer is
// read out only for its first few KiB, not for the whole time it is given:
// it cannot keep the accept thread reading.
TEST_F(Server, AConnectionPastTheBoundThatGoesOnSendingIsEndedAtOnce) {
    struct Limit {
        Limit() { vantorra::SetConnectionLimitForTesting(1); }
        ~Limit() { vantorra::SetConnectionLimitForTesting(vantorra::MaxConnections); }
    } limit;
    auto registered = Join();
    Client refused(port);
    refused.Send(testsupport::Request("Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ=="));
    const std::string answer = kRfcResponse + std::string("\x88\x06\x03\xF5", 4) + "full";
    EXPECT_EQ(refused.Receive(answer.size()), answer);
    // Far more than the kernel's buffers on both sides hold: all of it goes
    // out only if the accept thread reads it all.
    timeval wait{5, 0};
    setsockopt(refused.fd(), SOL_SOCKET, SO_SNDTIMEO, &wait, sizeof wait);
    const std::string chunk(64 * 1024, 'x');
    std::size_t sent = 0;
    while (sent < 64u * 1024 * 1024) {
        const ssize_t n = send(refused.fd(), chunk.data(), chunk.size(), MSG_NOSIGNAL);
        if (n <= 0) break;
        sent += static_cast<std::size_t>(n);
    }
    EXPECT_LT(sent, 64u * 1024 * 1024) << "the accept thread read out all of it";
    EXPECT_EQ(CountClients(), 1u);
}

// What a connection past the bound was sent, as the log's kinds name it.
enum class Told { Full, Unavailable, NotWebSocket, Nothing, Other };

Told WhatWasSaid(const std::string& got) {
    const std::string full = kRfcResponse + std::string("\x88\x06\x03\xF5", 4) + "full";
    if (got == full) return Told::Full;
    if (got == vantorra::UnavailableResponse()) return Told::Unavailable;
    if (got == vantorra::RefusalResponse(vantorra::HandshakeStatus::NotWebSocket) ||
        got == vantorra::RefusalResponse(vantorra::HandshakeStatus::WrongVersion)) {
        return Told::NotWebSocket;
    }
    return got.empty() ? Told::Nothing : Told::Other;
}

// Every connection past the bound is counted once, under what it was sent:
// Close 1013, the 503, a plain HTTP request's answer or nothing. Past the
// answers under way (all of them held by connections that trickle their
// requests), a client is still told: the 503, as are the tricklers when
// their time is up.
TEST_F(Server, EachRefusalIsCountedAsWhatTheClientReceived) {
    struct Limit {
        Limit() { vantorra::SetConnectionLimitForTesting(1); }
        ~Limit() { vantorra::SetConnectionLimitForTesting(vantorra::MaxConnections); }
    } limit;
    auto registered = Join();
    vantorra::ServerEvents& events = serverState.events;
    for (auto* c : {&events.refusedFull, &events.refusedUnavailable, &events.refusedNotWebSocket,
                    &events.closedUnanswered}) {
        c->store(0);
    }
    const std::size_t base = CountDescriptors();
    std::map<Told, unsigned> received;
    const std::string ws = testsupport::Request("Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==");
    const std::string half = ws.substr(0, ws.size() / 2);

    // One at a time, each with an answer free for it.
    struct Case {
        const char* name;
        std::string sent;
        bool hangUp;  // closes its sending side right after
        Told expected;
    };
    const Case cases[] = {
        {"a WebSocket request", ws, false, Told::Full},
        {"a plain HTTP request", "GET / HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n", false, Told::NotWebSocket},
        {"another version", testsupport::Request("Sec-WebSocket-Key: x\r\nSec-WebSocket-Version: 8"), false,
         Told::NotWebSocket},
        {"half a request, then gone", half, true, Told::Nothing},
        {"headers without end past 16 KiB", "GET / HTTP/1.1\r\nCookie: " + std::string(20000, 'c'), false,
         Told::Nothing},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Client client(port);
        client.Send(c.sent);
        if (c.hangUp) client.ShutdownWrite();
        std::string got;
        EXPECT_TRUE(client.ReadToEnd(&got));
        const Told told = WhatWasSaid(got);
        EXPECT_EQ(told, c.expected) << got;
        ++received[told];
    }

    // Every answer held by a connection that trickles: each holds a
    // descriptor on the server's side once it is taken, beside the client's.
    ASSERT_TRUE(WaitUntil([&] { return CountDescriptors() == base; }));
    std::vector<std::unique_ptr<Client>> tricklers;
    for (std::size_t i = 0; i < vantorra::FullAnswers; ++i) {
        tricklers.push_back(std::make_unique<Client>(port));
        tricklers.back()->Send(half);
        ASSERT_TRUE(WaitUntil([&] { return CountDescriptors() == base + 2 * (i + 1); })) << "trickler " << i;
    }
    for (int i = 0; i < 6; ++i) {
        Client client(port);
        client.Send(i % 2 == 0 ? ws : "GET / HTTP/1.1\r\n\r\n");
        std::string got;
        EXPECT_TRUE(client.ReadToEnd(&got));
        EXPECT_EQ(WhatWasSaid(got), Told::Unavailable) << got;
        ++received[WhatWasSaid(got)];
    }
    for (auto& t : tricklers) {
        std::string got;
        EXPECT_TRUE(t->ReadToEnd(&got, 10000));
        EXPECT_EQ(WhatWasSaid(got), Told::Unavailable) << "a trickler whose time is up: " << got;
        ++received[WhatWasSaid(got)];
    }

    EXPECT_EQ(received[Told::Other], 0u);
    // Counted by the accept thread before it ends the connection, so read
    // once every client has seen its end.
    EXPECT_EQ(events.refusedFull.exchange(0), received[Told::Full]);
    EXPECT_EQ(events.refusedUnavailable.exchange(0), received[Told::Unavailable]);
    EXPECT_EQ(events.refusedNotWebSocket.exchange(0), received[Told::NotWebSocket]);
    EXPECT_EQ(events.closedUnanswered.exchange(0), received[Told::Nothing]);
    EXPECT_EQ(CountClients(), 1u);
}

// A connection that has not finished its request 5 s after its accept is
// closed without an answer, however it trickles in; a registered one is not
// held to that.
TEST_F(Server, RequestNotFinishedInTimeIsClosed) {
    auto registered = Join();
    Client slow(port);
    const auto accepted = std::chrono::steady_clock::now();
    const std::string request = testsupport::Request("Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==");
    std::size_t sent = 0;
    bool ended = false;
    std::string got;
    while (!ended && sent + 1 < request.size()) {
        slow.Send(request.substr(sent++, 1));
        ended = !slow.Silent(250);
    }
    ASSERT_TRUE(ended) << "the whole request but its last byte went out";
    EXPECT_TRUE(slow.ReadToEnd(&got));
    EXPECT_EQ(got, "");
    const auto lasted = std::chrono::steady_clock::now() - accepted;
    EXPECT_GE(lasted, vantorra::HandshakeTimeout - std::chrono::milliseconds(50));
    EXPECT_TRUE(WaitUntil([] { return CountConnections() == 1; }));

    vantorra::Broadcast("after the deadline");
    ServerFrame f;
    ASSERT_TRUE(testsupport::ReadServerFrame(*registered, &f));
    EXPECT_EQ(f.payload, "after the deadline");
    EXPECT_EQ(CountClients(), 1u);
}

// --- Thread start failures ----------------------------------------------------

TEST_F(Server, ConnectionThreadThatCannotStartClosesItsSocket) {
    vantorra::FailThreadStartsForTesting(1);
    {
        Client refused(port);
        refused.Send(testsupport::Request("Sec-WebSocket-Key: x"));
        std::string got;
        EXPECT_TRUE(refused.ReadToEnd(&got));
        EXPECT_EQ(got, "");
    }
    auto fine = Join();  // the server goes on serving
    EXPECT_EQ(CountClients(), 1u);
}

// A simulator with many files open can run out of descriptors: the
// pending connection cannot be accepted then, and the accept thread must
// neither spin nor give up, but take it once descriptors are free again.
TEST_F(Server, AcceptGoesOnAfterRunningOutOfDescriptors) {
    Client waiting{Client::Unconnected{}};
    rlimit saved{};
    ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &saved), 0);
    rlimit none = saved;
    // New descriptors take the lowest free number: a limit at that number
    // leaves none to take.
    int lowestFree = dup(0);
    ASSERT_GE(lowestFree, 0);
    close(lowestFree);
    none.rlim_cur = static_cast<rlim_t>(lowestFree);
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &none), 0);
    waiting.Connect(port);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));  // a few failed accepts
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &saved), 0);
    EXPECT_EQ(waiting.Handshake(), kRfcResponse);
    EXPECT_TRUE(WaitUntil([] { return CountClients() == 1; }));
}

// --- Signals -------------------------------------------------------------------

// The mask a thread runs with, as the kernel reports it.
unsigned long long BlockedSignals(const std::string& task) {
    std::ifstream status("/proc/self/task/" + task + "/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("SigBlk:", 0) == 0) return std::stoull(line.substr(7), nullptr, 16);
    }
    return 0;
}

// A signal sent to the process goes to any thread that does not block it:
// the host's handler must never find itself on one of ours. Checked on the
// accept thread and on connection threads in both of their states, while
// the host's thread (this one) blocks nothing.
TEST_F(Server, ServerThreadsBlockEveryAsynchronousSignal) {
    auto registered = Join();
    Client handshaking(port);
    handshaking.Send("GET / HTTP/1.1\r\n");
    ASSERT_TRUE(WaitUntil([] { return CountConnections() == 2; }));
    unsigned long long wanted = 0;
    for (int sig : {SIGHUP, SIGINT, SIGQUIT, SIGUSR1, SIGUSR2, SIGPIPE, SIGALRM, SIGTERM,
                    SIGCHLD, SIGCONT, SIGTSTP, SIGURG, SIGXCPU, SIGVTALRM, SIGPROF, SIGWINCH, SIGIO}) {
        wanted |= 1ull << (sig - 1);
    }
    EXPECT_EQ(BlockedSignals(std::to_string(getpid())), 0u);
    // A thread that is still being created runs with every signal blocked
    // (the C library's own doing) until it takes the mask it was given, so
    // the masks are judged once all three threads have settled.
    std::string wrong;
    const auto settled = [&] {
        wrong.clear();
        int checked = 0;
        for (const std::string& task : Tasks()) {
            if (before.tasks.count(task) != 0) continue;  // not the server's
            const unsigned long long blocked = BlockedSignals(task);
            // Every asynchronous signal blocked; a fault of its own must
            // still reach the handler.
            if ((blocked & wanted) != wanted || (blocked & (1ull << (SIGSEGV - 1))) != 0) {
                wrong += " thread " + task + " blocks " + std::to_string(blocked);
            }
            ++checked;
        }
        if (checked != 3) wrong += " " + std::to_string(checked) + " threads";  // accept + 2 connections
        return wrong.empty();
    };
    EXPECT_TRUE(WaitUntil(settled)) << wrong;
}

// --- Stop ------------------------------------------------------------------

TEST_F(Server, StopEndsRegisteredAndHandshakingConnections) {
    std::vector<std::unique_ptr<Client>> registered, half, silent;
    for (int i = 0; i < 20; ++i) registered.push_back(Join());
    for (int i = 0; i < 5; ++i) {
        half.push_back(std::make_unique<Client>(port));
        half.back()->Send("GET / HTTP/1.1\r\nHost: 127.0.0.1\r\nSec-WebSocket-Ke");
    }
    for (int i = 0; i < 3; ++i) silent.push_back(std::make_unique<Client>(port));
    ASSERT_TRUE(WaitUntil([] { return CountConnections() == 28; }));

    vantorra::StopServer();
    // Every server thread has ended by the time stop returns.
    before.ExpectThreadsBack();
    // A registered client is told the simulator went away (1001, no reason)
    // and nothing more; one without a WebSocket yet just sees the end.
    for (auto* group : {&registered, &half, &silent}) {
        for (auto& c : *group) {
            std::string got;
            EXPECT_TRUE(c->ReadToEnd(&got));
            EXPECT_EQ(got, group == &registered ? std::string("\x88\x02\x03\xE9", 4) : "");
        }
    }
}

// A handshake that ends while stop begins: either stop cuts it before the
// answer (nothing), or the client gets its 101 and then Close 1001, never a
// 101 followed by a bare end. Raced many times, with the request sent just
// as stop starts.
TEST_F(Server, AHandshakeEndingDuringStopGetsGoingAway) {
    const std::string request = testsupport::Request("Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==");
    int answered = 0;
    for (int round = 0; round < 40; ++round) {
        if (round > 0) {
            ASSERT_TRUE(vantorra::StartServerOnPort(port)) << "round " << round;
        }
        Client c(port);
        ASSERT_TRUE(WaitUntil([] { return CountConnections() == 1; }));
        std::thread stop([] { vantorra::StopServer(); });
        c.Send(request);
        stop.join();
        std::string got;
        EXPECT_TRUE(c.ReadToEnd(&got));
        if (got.empty()) continue;
        ++answered;
        EXPECT_EQ(got, kRfcResponse + std::string("\x88\x02\x03\xE9", 4)) << "round " << round;
    }
    std::cout << "[ stop     ] " << answered << " of 40 handshakes answered as stop began" << std::endl;
    ASSERT_TRUE(vantorra::StartServerOnPort(port));  // for TearDown's stop
}

// A client that stopped reading has no room for the Close: it gets none,
// not a part of one, and stop neither waits for it nor skips the others.
TEST_F(Server, StopSendsNoPartOfTheCloseToAFullSocket) {
    testsupport::LoopbackPair full = testsupport::MakeLoopbackPair();
    const std::string filler(65536, 'f');
    std::size_t queued = 0;
    for (std::size_t chunk = filler.size(); chunk > 0; chunk /= 2) {
        long n;
        while ((n = vantorra::NetSend(full.server, filler.data(), chunk)) > 0) {
            queued += static_cast<std::size_t>(n);
        }
    }
    ASSERT_EQ(vantorra::NetSend(full.server, "x", 1), 0) << "not full";
    ASSERT_TRUE(vantorra::AddClient(full.server));
    auto reading = Join();

    vantorra::StopServer();
    before.ExpectThreadsBack();
    std::string tail;
    ASSERT_TRUE(reading->ReadToEnd(&tail));
    EXPECT_EQ(tail, std::string("\x88\x02\x03\xE9", 4));
    std::string got;
    char buf[65536];
    ssize_t n;
    while ((n = recv(full.client, buf, sizeof buf, 0)) > 0) got.append(buf, static_cast<std::size_t>(n));
    EXPECT_EQ(got.size(), queued);
    EXPECT_EQ(got.find_first_not_of('f'), std::string::npos);
    close(full.server);
    close(full.client);
}

// A client that is behind on reading at stop has a frame half sent. When it
// reads during stop, it gets the rest of that frame and then Close 1001: its
// stream ends on a frame's edge. When its socket makes no room before stop's
// time is up, it gets what its socket held (whole frames in order, maybe the
// first part of one more) and then the end, without a Close. The first case
// waits for stop to take the place off the stream before it reads, and has
// stop's time made long, so that it reads within that time however busy the
// machine; the second reads only after stop returned.
TEST_F(Server, StopFinishesAHalfSentFrameBeforeGoingAway) {
    struct Case {
        const char* name;
        bool readsDuringStop;
    };
    const Case cases[] = {{"reads during stop", true}, {"reads after stop", false}};
    struct StopTime {
        ~StopTime() { vantorra::SetStopSendTimeForTesting(std::chrono::milliseconds(0)); }
    } restore;
    const std::string goingAway("\x88\x02\x03\xE9", 4);
    auto Number = [](std::string& text, int n) {
        for (int b = 0; b < 4; ++b) text[static_cast<std::size_t>(b)] = static_cast<char>('0' + (n >> (4 * b) & 15));
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        if (&k != cases) {
            ASSERT_TRUE(vantorra::StartServerOnPort(port));
        }
        vantorra::SetStopSendTimeForTesting(k.readsDuringStop ? std::chrono::milliseconds(60000)
                                                              : std::chrono::milliseconds(0));
        Client behind(port, 4096);
        ASSERT_EQ(behind.Handshake(), kRfcResponse);
        ASSERT_TRUE(WaitUntil([] { return CountClients() == 1; }));
        vantorra::Place* place = nullptr;
        for (std::size_t i = 0; i < serverState.used.load(); ++i) {
            if (serverState.places[i].state.load() == static_cast<int>(vantorra::PlaceState::Classic)) {
                place = &serverState.places[i];
            }
        }
        ASSERT_NE(place, nullptr);
        // Frames of an odd length, numbered, until the socket holds some
        // back, and two more, which wait whole.
        std::string m(9001, 'j');
        int sent = 0;
        auto broadcast = [&] {
            Number(m, sent);
            vantorra::Broadcast(m);
            ++sent;
        };
        while (!place->heldBack.load() && sent < 1000) broadcast();
        ASSERT_TRUE(place->heldBack.load());
        broadcast();
        broadcast();
        ASSERT_EQ(CountClients(), 1u);

        std::thread stop([] { vantorra::StopServer(); });
        if (k.readsDuringStop) {
            // Off the stream: stop's end of this connection has begun.
            ASSERT_TRUE(WaitUntil([] { return CountClients() == 0; }, 30000));
        } else {
            stop.join();
        }
        std::string got;
        EXPECT_TRUE(behind.ReadToEnd(&got, 30000));
        if (stop.joinable()) stop.join();

        const std::string frame = vantorra::EncodeTextFrame(m);
        std::size_t off = 0;
        int index = 0;
        while (got.size() - off >= frame.size() && got.compare(off, 4, frame, 0, 4) == 0) {
            std::string expected = m;
            Number(expected, index);
            ASSERT_EQ(got.compare(off + 4, m.size(), expected), 0) << "frame " << index << " whole, in order";
            off += frame.size();
            ++index;
        }
        EXPECT_GT(index, 0);
        EXPECT_LT(index, sent) << "the socket held back some";
        const std::string rest = got.substr(off);
        if (k.readsDuringStop) {
            EXPECT_TRUE(rest == goingAway) << rest.size() << " bytes after " << index << " whole frames";
        } else {
            std::string next = m;
            Number(next, index);
            next = vantorra::EncodeTextFrame(next);
            EXPECT_LT(rest.size(), next.size());
            EXPECT_TRUE(next.compare(0, rest.size(), rest) == 0)
                << rest.size() << " bytes after " << index << " whole frames: a first part of the next, no Close";
        }
    }
    ASSERT_TRUE(vantorra::StartServerOnPort(port));  // for TearDown's stop
}

TEST_F(Server, RestartRebindsTheSamePortAtOnce) {
    {
        auto c = Join();
        vantorra::StopServer();
        EXPECT_TRUE(c->ReadToEnd(nullptr));
    }  // the server closed first: its side of the port is in TIME_WAIT now
    ASSERT_TRUE(vantorra::StartServerOnPort(port));
    EXPECT_EQ(vantorra::ListeningPort(), port);
    auto again = Join();
}

TEST_F(Server, SecondStartIsRefusedAndHarmless) {
    EXPECT_FALSE(vantorra::StartServerOnPort(0));
    auto c = Join();  // the first server still serves
}

// --- Starts that fail -----------------------------------------------------------

TEST(ServerStart, PortAlreadyTaken) {
    Baseline before;
    int holder = vantorra::NetListen("127.0.0.1", 0, 1);
    ASSERT_NE(holder, vantorra::kInvalidSocket);
    Baseline holding;
    EXPECT_FALSE(vantorra::StartServerOnPort(vantorra::NetLocalPort(holder)));
    holding.ExpectAllBack();
    vantorra::StopServer();
    holding.ExpectAllBack();
    vantorra::NetClose(holder);
    before.ExpectAllBack();
}

TEST(ServerStart, AcceptThreadThatCannotStart) {
    Baseline before;
    vantorra::FailThreadStartsForTesting(1);
    EXPECT_FALSE(vantorra::StartServerOnPort(0));
    EXPECT_EQ(vantorra::ListeningPort(), 0);
    before.ExpectAllBack();
    vantorra::StopServer();
    // The failure was one start's; the next succeeds.
    ASSERT_TRUE(vantorra::StartServerOnPort(0));
    vantorra::StopServer();
    before.ExpectAllBack();
}

TEST(ServerStart, StopWithoutStartIsHarmless) {
    Baseline before;
    vantorra::StopServer();
    vantorra::StopServer();
    before.ExpectAllBack();
}

}  // namespace
