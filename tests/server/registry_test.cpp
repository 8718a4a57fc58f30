// The places' own rules, played without the server's threads: registration,
// counts, and what the tick does with a socket that holds back, a connection
// thread that holds the writer token, and a client that stays behind.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <iostream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "server/frames.h"
#include "server/registry.h"
#include "support.h"

void FailAnAllocation(int nth);  // failing_allocation.cpp
long FreesOnThisThread();

namespace {

using vantorra::serverState;
using vantorra::SocketHandle;
using vantorra::StreamVariant;

std::vector<SocketHandle> Registered() {
    std::vector<SocketHandle> sockets(256);
    sockets.resize(vantorra::RegisteredSockets(sockets.data(), sockets.size()));
    return sockets;
}

vantorra::Place* PlaceOf(SocketHandle s) {
    for (std::size_t i = 0; i < serverState.used.load(); ++i) {
        if (serverState.places[i].socket.load() == s) return &serverState.places[i];
    }
    return nullptr;
}

// Everything the client's end holds now, without waiting.
std::string Available(int fd) {
    std::string got;
    char buf[65536];
    ssize_t n;
    while ((n = recv(fd, buf, sizeof buf, MSG_DONTWAIT)) > 0) got.append(buf, static_cast<std::size_t>(n));
    return got;
}

// What the client's end has received once `bytes` have come (or a generous
// deadline has passed), and whatever else is there by then. A send on
// loopback hands its bytes to the peer within the call only when the kernel
// runs the delivery there; on a busy machine its softirq thread delivers
// them a moment later, so a look without waiting may find nothing yet.
std::string Received(int fd, std::size_t bytes) {
    std::string got;
    const std::int64_t deadline = vantorra::NowMs() + 10000;
    while (got.size() < bytes && vantorra::NowMs() < deadline) {
        pollfd in{fd, POLLIN, 0};
        if (poll(&in, 1, 100) > 0) got += Available(fd);
    }
    return got + Available(fd);
}

// These tests play the server's part: running set, no threads.
class Registry : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(vantorra::CountClients(), 0u);
        serverState.running.store(true);
        pairs.reserve(8);  // Join's references stay good
    }
    void TearDown() override {
        vantorra::CloseAllClients();
        serverState.running.store(false);
        for (auto& p : pairs) {
            close(p.server);
            close(p.client);
        }
    }
    testsupport::LoopbackPair& Join(StreamVariant stream = StreamVariant::Classic) {
        pairs.push_back(testsupport::MakeLoopbackPair());
        EXPECT_TRUE(vantorra::AddClient(pairs.back().server, stream));
        return pairs.back();
    }
    std::vector<testsupport::LoopbackPair> pairs;
};

TEST_F(Registry, CountsEachStreamAndRefusesOnceStopping) {
    Join(StreamVariant::Extended);
    Join();
    Join(StreamVariant::Extended);
    vantorra::ClientCounts counts = vantorra::CountClientsByStream();
    EXPECT_EQ(counts.classic, 1u);
    EXPECT_EQ(counts.extended, 2u);
    EXPECT_EQ(Registered(), (std::vector<SocketHandle>{pairs[0].server, pairs[1].server, pairs[2].server}));
    // A handshake that ends while the server stops must not register.
    serverState.running.store(false);
    testsupport::LoopbackPair late = testsupport::MakeLoopbackPair();
    EXPECT_FALSE(vantorra::AddClient(late.server));
    EXPECT_EQ(vantorra::CountClients(), 3u);
    close(late.server);
    close(late.client);
}

// Closing all shuts the sockets down (their peers see the end) but leaves
// the handles open, and frees the places for the next registrations.
TEST_F(Registry, CloseAllShutsDownWithoutReleasing) {
    for (int i = 0; i < 3; ++i) Join();
    vantorra::CloseAllClients();
    EXPECT_EQ(vantorra::CountClients(), 0u);
    EXPECT_EQ(vantorra::CountPlacesInUse(), 0u);
    for (auto& p : pairs) {
        char c[8];
        EXPECT_EQ(read(p.client, c, sizeof c), 4) << "the Close, going away";
        EXPECT_EQ(std::string(c, 4), std::string("\x88\x02\x03\xE9", 4));
        EXPECT_EQ(read(p.client, c, 1), 0) << "then an orderly end";
        EXPECT_NE(fcntl(p.server, F_GETFD), -1) << "the handle is still open";
    }
}

// A socket that takes only part of a frame: the rest waits in the outbox and
// goes out first when there is room, and no frame is ever cut or mixed.
TEST_F(Registry, AFrameHeldBackGoesOnWholeBeforeTheNext) {
    auto& c = Join();
    int small = 4096;
    setsockopt(c.server, SOL_SOCKET, SO_SNDBUF, &small, sizeof small);
    setsockopt(c.client, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
    const std::string big(60000, 'a');
    vantorra::Broadcast(big);
    vantorra::Place* p = PlaceOf(c.server);
    ASSERT_NE(p, nullptr);
    ASSERT_FALSE(vantorra::OutboxEmpty(*p)) << "the socket took 200 kB at once";
    vantorra::Broadcast("next");
    EXPECT_EQ(vantorra::CountClients(), 1u) << "held back is not failed";

    const std::string whole = vantorra::EncodeTextFrame(big) + vantorra::EncodeTextFrame("next");
    std::string got;
    const std::int64_t deadline = vantorra::NowMs() + 5000;
    while (got.size() < whole.size() && vantorra::NowMs() < deadline) {
        got += Available(c.client);
        vantorra::Broadcast(std::nullopt, std::nullopt);  // a tick with nothing new: goes on
        usleep(1000);
    }
    EXPECT_TRUE(got == whole) << got.size() << " of " << whole.size() << " bytes, in order";
    EXPECT_TRUE(vantorra::OutboxEmpty(*p));
}

// No memory to grow the copy of a frame, which the tick makes before it
// sends to anyone: nothing of that frame goes out, as a socket that took
// part of it could not be given the rest. The client keeps its place, loses
// that message and gets the next one whole: no frame is ever cut or mixed
// for lack of memory.
TEST_F(Registry, NoMemoryForAFramesCopyCostsTheMessageAndCutsNothing) {
    auto& c = Join();
    int small = 4096;
    setsockopt(c.server, SOL_SOCKET, SO_SNDBUF, &small, sizeof small);
    setsockopt(c.client, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
    vantorra::Place* p = PlaceOf(c.server);
    ASSERT_NE(p, nullptr);
    // Larger than any copy the pool holds, so that the copy must grow.
    std::size_t largest = 0;
    for (std::size_t i = 0; i < serverState.frameCount; ++i) {
        largest = std::max(largest, serverState.frames[i].bytes.capacity());
    }
    const std::string big(std::max<std::size_t>(100000, largest + 1), 'c');
    // Once to a dropped place, so that the tick's own buffer has grown and
    // the copy is the next allocation.
    p->state.store(static_cast<int>(vantorra::PlaceState::Dropped));
    vantorra::Broadcast(big);
    p->state.store(static_cast<int>(vantorra::PlaceState::Classic));
    FailAnAllocation(1);
    vantorra::Broadcast(big);
    FailAnAllocation(0);
    EXPECT_EQ(vantorra::CountClients(), 1u);
    EXPECT_EQ(Available(c.client), "") << "a part of the frame whose rest could not be kept";
    EXPECT_TRUE(vantorra::OutboxEmpty(*p));
    vantorra::Broadcast("next");
    EXPECT_EQ(Available(c.client), vantorra::EncodeTextFrame("next"));
}

// The copies of frames are the tick's: a connection thread that sends one
// and lets go of it frees nothing (so it never takes glibc's lock of the
// tick's arena), and the tick takes the same copy again for a later message
// without allocating. Played with the token held by the test, as a
// connection thread holds it while it reads, then that thread's sending.
TEST_F(Registry, FrameCopiesComeBackToTheTicksPoolUnfreed) {
    auto& c = Join();
    vantorra::Place* p = PlaceOf(c.server);
    ASSERT_NE(p, nullptr);
    std::string m(1000, 'p');
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        m[0] = static_cast<char>('0' + round);
        vantorra::TakeWriter(*p);
        // The first copy may grow; the later ones must not allocate.
        if (round > 0) FailAnAllocation(1);
        vantorra::Broadcast(m);
        FailAnAllocation(0);
        ASSERT_FALSE(vantorra::OutboxEmpty(*p)) << "the frame was not left for the holder";
        long frees = -1;
        std::thread holder([&] {
            const long before = FreesOnThisThread();
            vantorra::Flush(*p, vantorra::NowMs());
            vantorra::ReleaseWriter(*p);
            frees = FreesOnThisThread() - before;
        });
        holder.join();
        EXPECT_EQ(frees, 0) << "the connection thread freed a copy";
        EXPECT_EQ(Available(c.client), vantorra::EncodeTextFrame(m));
    }
    for (std::size_t i = 0; i < serverState.frameCount; ++i) {
        ASSERT_EQ(serverState.frames[i].holds.load(), 0u) << "copy " << i << " still held";
    }
}

// However the tick's try, its push and the holder's letting go and looking
// interleave, a frame left while the token was held does not wait for the
// next tick. One holder thread plays every round, and lets go a little
// later in each (a sweep of a few microseconds, repeated), so that its
// letting go falls before, between and after the tick's steps by design
// rather than by the luck of a thread's start; a busy machine only shifts
// the sweep. The hand-overs between rounds block, so that no one spins
// away the time slices the other one needs.
TEST_F(Registry, AFrameLeftWhileTheTokenIsHeldGoesOutInTheSameTick) {
    auto& c = Join();
    vantorra::Place* p = PlaceOf(c.server);
    ASSERT_NE(p, nullptr);
    constexpr int kRounds = 2048;  // 8 sweeps of 256 steps
    std::mutex m;
    std::condition_variable cv;
    int play = -1, holding = -1, done = -1;  // rounds, under m
    std::atomic<int> ticking{-1};
    int sentByHolder = 0;
    std::thread holder([&] {
        std::atomic<int> spin{0};
        for (int round = 0; round < kRounds; ++round) {
            {
                std::unique_lock<std::mutex> lock(m);
                cv.wait(lock, [&] { return play == round; });
            }
            // The connection thread's way: hold, let go, then send what waits.
            vantorra::TakeWriter(*p);
            {
                std::lock_guard<std::mutex> lock(m);
                holding = round;
            }
            cv.notify_all();
            while (ticking.load() < round) std::this_thread::yield();
            for (int k = 0; k < round % 256; ++k) spin.fetch_add(1, std::memory_order_relaxed);
            vantorra::ReleaseWriter(*p);
            bool sent = false;
            while (!vantorra::OutboxEmpty(*p)) {
                vantorra::TakeWriter(*p);
                vantorra::Flush(*p, vantorra::NowMs());
                vantorra::ReleaseWriter(*p);
                sent = true;
            }
            {
                std::lock_guard<std::mutex> lock(m);
                sentByHolder += sent ? 1 : 0;
                done = round;
            }
            cv.notify_all();
        }
    });
    const std::string frame = vantorra::EncodeTextFrame("x");
    for (int round = 0; round < kRounds; ++round) {
        {
            std::unique_lock<std::mutex> lock(m);
            play = round;
            cv.notify_all();
            cv.wait(lock, [&] { return holding == round; });
        }
        ticking.store(round);
        vantorra::Broadcast("x");
        {
            std::unique_lock<std::mutex> lock(m);
            cv.wait(lock, [&] { return done == round; });
        }
        EXPECT_TRUE(vantorra::OutboxEmpty(*p)) << "left for the next tick, round " << round;
        const std::string got = Received(c.client, frame.size());
        EXPECT_EQ(got, frame) << "round " << round;
        if (got != frame || !vantorra::OutboxEmpty(*p)) {
            ticking.store(kRounds);  // the holder plays its rounds out at once
            for (int r = round + 1; r < kRounds; ++r) {
                std::unique_lock<std::mutex> lock(m);
                play = r;
                cv.notify_all();
                cv.wait(lock, [&] { return done == r; });
            }
            break;
        }
    }
    holder.join();
    // The rounds met the frame left while the token was held. How many did
    // depends on the machine (on a busy one the holder lets go late, and
    // so sends in every round), so it is said, not held.
    std::cout << "[ rounds   ] the holder sent the frame in " << sentByHolder << " of " << kRounds << std::endl;
    EXPECT_GT(sentByHolder, 0);
}

// While the connection thread holds the writer token (sending a Pong), the
// tick leaves its frame and returns; the holder sends it before letting go.
TEST_F(Registry, TheTickNeverWaitsForTheWriterToken) {
    auto& c = Join();
    vantorra::Place* p = PlaceOf(c.server);
    ASSERT_NE(p, nullptr);
    vantorra::TakeWriter(*p);
    vantorra::Broadcast("while held");
    EXPECT_EQ(Available(c.client), "") << "the tick sent under another's token";
    EXPECT_FALSE(vantorra::OutboxEmpty(*p));
    EXPECT_EQ(vantorra::Flush(*p, vantorra::NowMs()), vantorra::FlushResult::Done);
    vantorra::ReleaseWriter(*p);
    EXPECT_EQ(Received(c.client, vantorra::EncodeTextFrame("while held").size()),
              vantorra::EncodeTextFrame("while held"));
}

// A client that has left our bytes in its socket for the stale time is
// dropped: with a frame half sent nothing may follow, so it just sees the
// end. One whose outbox is full is dropped with Close 1008, which fits. A
// reset socket is dropped at its first failed send. The others go on.
TEST_F(Registry, StaleFullAndFailedClientsAreDropped) {
    auto& stale = Join();
    auto& full = Join();
    auto& reset = Join();
    auto& fine = Join();
    vantorra::Place* s = PlaceOf(stale.server);
    vantorra::Place* f = PlaceOf(full.server);
    ASSERT_TRUE(s != nullptr && f != nullptr);
    int small = 4096;
    setsockopt(stale.server, SOL_SOCKET, SO_SNDBUF, &small, sizeof small);
    setsockopt(stale.client, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
    const std::string big(200000, 'b');
    for (SocketHandle other : {full.server, reset.server, fine.server}) {
        PlaceOf(other)->state.store(static_cast<int>(vantorra::PlaceState::Dropped));
    }
    vantorra::Broadcast(big);  // to the stale one only: it holds back
    for (SocketHandle other : {full.server, reset.server, fine.server}) {
        PlaceOf(other)->state.store(static_cast<int>(vantorra::PlaceState::Classic));
    }
    ASSERT_NE(s->blockedSinceMs, 0);
    // As if that were longer ago than the stale time.
    s->blockedSinceMs = vantorra::NowMs() - vantorra::StaleTime.count() * 1000 - 1;
    f->outboxFull.store(true);
    linger l{1, 0};
    setsockopt(reset.client, SOL_SOCKET, SO_LINGER, &l, sizeof l);
    close(reset.client);
    reset.client = socket(AF_INET, SOCK_STREAM, 0);  // something to close later
    vantorra::Broadcast("one");
    vantorra::Broadcast("two");
    EXPECT_EQ(Registered(), (std::vector<SocketHandle>{fine.server}));
    EXPECT_EQ(serverState.events.notReading.exchange(0), 2u);
    const std::string toFull = vantorra::EncodeTextFrame("one") + std::string("\x88\x0D\x03\xF0", 4) + "not reading";
    EXPECT_EQ(Received(full.client, toFull.size()), toFull);
    const std::string toFine = vantorra::EncodeTextFrame("one") + vantorra::EncodeTextFrame("two");
    EXPECT_EQ(Received(fine.client, toFine.size()), toFine);
    std::string got;
    char buf[65536];
    ssize_t n;
    while ((n = recv(stale.client, buf, sizeof buf, 0)) > 0) got.append(buf, static_cast<std::size_t>(n));
    EXPECT_EQ(n, 0) << "an orderly end";
    EXPECT_LT(got.size(), vantorra::EncodeTextFrame(big).size());
    EXPECT_EQ(got.substr(0, 4), vantorra::EncodeTextFrame(big).substr(0, 4));
}

}  // namespace
