// Floods of connections against the real plugin file in the stand-in, from a
// process of their own (the flooder), as a hostile local program, a port
// scanner or a client's runaway reconnect loop would make them: 5,000 that
// send nothing, and 500 that send half a request. While each goes on:
//  - the simulator's process never holds more threads and descriptors than
//    the bound of connections allows, plus a fixed few;
//  - a healthy client is served all along;
//  - a normal client that retries gets in and receives messages while the
//    flood goes on (the flood's idle connections hold every place until
//    their 5 s run out);
// and afterwards everything is back where it was. Then XPluginStop during a
// flood and with the same connections and no flood: it ends every one. The
// ticks' and the stop's times are printed, not held: their limits are the
// benchmarks' (bench/flood_bench.cpp, bench/stop_bench.cpp), measured side
// by side with their floors.
#include <gtest/gtest.h>

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <iostream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "client.h"
#include "host.h"

#ifndef VANTORRA_FLOODER
#error "VANTORRA_FLOODER names the flooder program"
#endif

extern char** environ;

namespace soak {
namespace {

// The plugin's bound of connections, handshaking and registered together.
constexpr int kBound = 64;
// The answers "full" the accept thread has under way at once, at most.
constexpr int kFullAnswers = 8;
constexpr int kWait = 10000;
// The places a flood of silent connections is waited to hold before the
// stop during it. Each such connection ends after the handshake timeout, so
// the flood holds as many as the accept thread starts threads for in that
// time: all but one here, but a sanitizer's instrumented thread starts are
// several times slower, and on two cores such a flood held 29 of them.
#if defined(__SANITIZE_THREAD__) || defined(__SANITIZE_ADDRESS__)
constexpr int kFloodHolds = kBound / 4;
#else
constexpr int kFloodHolds = kBound - 1;
#endif

// The flooder, started at construction and killed (if still running) at
// destruction.
class Flooder {
public:
    explicit Flooder(std::vector<std::string> args) {
        args.insert(args.begin(), {VANTORRA_FLOODER, std::to_string(kPluginPort)});
        std::vector<char*> argv;
        for (std::string& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        if (posix_spawn(&pid_, VANTORRA_FLOODER, nullptr, nullptr, argv.data(), environ) != 0) pid_ = -1;
    }
    ~Flooder() { Kill(); }
    bool started() const { return pid_ > 0; }
    // Waits for it to end of itself; true when it ended well.
    bool Wait() {
        if (pid_ <= 0) return false;
        int status = 0;
        waitpid(pid_, &status, 0);
        pid_ = -1;
        return WIFEXITED(status) && WEXITSTATUS(status) == 0;
    }
    void Kill() {
        if (pid_ <= 0) return;
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
        pid_ = -1;
    }

private:
    pid_t pid_ = -1;
};

// The highest thread and descriptor counts of this process (the simulator's)
// seen since the last Reset, read every millisecond.
class Peaks {
public:
    Peaks() : thread_([this] { Run(); }) {}
    ~Peaks() {
        stop_.store(true);
        thread_.join();
    }
    void Reset() {
        threads_.store(0);
        fds_.store(0);
    }
    int threads() const { return threads_.load(); }
    int fds() const { return fds_.load(); }

private:
    void Run() {
        while (!stop_.load()) {
            const int t = ThreadCount(), f = DescriptorCount();
            if (t > threads_.load()) threads_.store(t);
            if (f > fds_.load()) fds_.store(f);
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }
    std::atomic<bool> stop_{false};
    std::atomic<int> threads_{0}, fds_{0};
    std::thread thread_;
};

double Median(std::vector<double> v) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

double Percentile(std::vector<double> v, double p) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    return v[static_cast<std::size_t>(p * static_cast<double>(v.size() - 1))];
}

// One frame of the host, timed, with the healthy client read empty after it
// (so it never falls behind and is never dropped). The time goes to `ticks`
// when the frame ran the plugin's tick.
void TimedFrame(Host& host, Client& healthy, std::vector<double>& ticks) {
    const auto t0 = std::chrono::steady_clock::now();
    const bool ticked = host.Frame();
    const auto t1 = std::chrono::steady_clock::now();
    if (ticked) ticks.push_back(std::chrono::duration<double, std::micro>(t1 - t0).count());
    healthy.Pump(0);
    healthy.frames().clear();
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
}

bool Connected(Client& c) { return c.Connect(kPluginPort) && c.Handshake(kWait); }

// Ticks until pred holds or ms pass; true when it held.
template <typename Pred>
bool TickUntil(Host& host, Client& healthy, std::vector<double>& ticks, int ms, Pred pred) {
    const std::int64_t until = NowMs() + ms;
    while (!pred()) {
        if (NowMs() > until) return false;
        TimedFrame(host, healthy, ticks);
    }
    return true;
}

struct Flood {
    const char* name;
    int idle;
    int half;
};

TEST(Flood, IdleAndHalfSentConnectionsCostNoMoreThanTheBound) {
    RaiseDescriptorLimit();
    Host host;
    ASSERT_TRUE(host.error().empty()) << host.error();
    ASSERT_TRUE(host.Start()) << "XPluginStart failed: is port 49100 taken?";
    Peaks peaks;
    Client healthy;  // served all along: the ticks have work to do
    ASSERT_TRUE(Connected(healthy));
    std::vector<double> none;
    ASSERT_TRUE(TickUntil(host, healthy, none, kWait, [&] { return healthy.frames().empty() && none.size() > 20; }));
    const int baseThreads = ThreadCount();
    const int baseFds = DescriptorCount();

    for (const Flood flood : {Flood{"5000 connections that send nothing", 5000, 0},
                              Flood{"500 connections that send half a request", 0, 500}}) {
        SCOPED_TRACE(flood.name);
        std::vector<double> quiet, flooded;
        const std::int64_t quietUntil = NowMs() + 1500;
        ASSERT_TRUE(TickUntil(host, healthy, quiet, 3000, [&] { return NowMs() >= quietUntil; }));

        peaks.Reset();
        const std::int64_t began = NowMs();
        Flooder flooder({std::to_string(flood.idle), std::to_string(flood.half), "9000"});
        ASSERT_TRUE(flooder.started());
        // A normal client, as an ACARS client's reconnect loop would: tries,
        // and when it is closed at once (no place free), tries again soon.
        // It starts once the flood holds every place but the healthy client's,
        // or after 2 s at the latest: a slow server (under a sanitizer) may
        // never hold them all at once, since the listen backlog of 4 drops
        // most of a burst's SYNs, retried 1, 3 and 7 s later, while the
        // first connections reach their deadline.
        TickUntil(host, healthy, flooded, 2000, [&] { return ThreadCount() >= baseThreads + kBound - 1; });
        std::atomic<std::int64_t> firstMessageMs{-1};
        std::atomic<int> attempts{0};
        std::thread normal([&] {
            while (NowMs() - began < 15000) {
                ++attempts;
                Client c;
                if (Connected(c)) {
                    const std::int64_t until = NowMs() + 3000;
                    // A place is free once a message comes; Close 1013 says
                    // the plugin is full, and the client tries again.
                    while (c.frames().empty() && NowMs() < until && c.Pump(100)) {
                    }
                    if (!c.frames().empty() && c.frames().front().opcode == 0x1) {
                        firstMessageMs.store(NowMs() - began);
                        return;
                    }
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
            }
        });
        ASSERT_TRUE(TickUntil(host, healthy, flooded, 20000, [&] {
            return firstMessageMs.load() >= 0 && NowMs() - began >= 8000;
        })) << "no message for the normal client in 15 s";
        normal.join();
        EXPECT_TRUE(flooder.Wait()) << "the flooder failed";
        const int peakThreads = peaks.threads(), peakFds = peaks.fds();

        // Back to where it was: the flood's last connections end by their
        // deadline, the normal client is gone.
        EXPECT_TRUE(TickUntil(host, healthy, flooded, 15000, [&] {
            return ThreadCount() == baseThreads && DescriptorCount() == baseFds;
        })) << ThreadCount() << " threads (" << baseThreads << " before), " << DescriptorCount()
            << " descriptors (" << baseFds << " before)";
        EXPECT_FALSE(healthy.ended()) << "the healthy client was dropped";

        const double quietMedian = Median(quiet), floodMedian = Median(flooded);
        std::cout << "[ flood    ] " << flood.name << ": peak " << peakThreads << " threads ("
                  << baseThreads << " before), " << peakFds << " descriptors (" << baseFds
                  << " before); tick median " << floodMedian << " us during, " << quietMedian
                  << " us before (" << floodMedian / quietMedian << "x), p90 "
                  << Percentile(flooded, 0.9) << " us against " << Percentile(quiet, 0.9)
                  << " us, " << flooded.size() << " ticks; first message of the normal client "
                  << firstMessageMs.load() << " ms after the flood's start, " << attempts.load()
                  << " attempts" << std::endl;

        // The bound: one thread and one descriptor per connection, 63 places
        // beside the healthy client's. The fixed few: the normal client's
        // thread and its own socket, the connections past the bound that
        // the accept thread answers itself (kFullAnswers, no thread), the
        // one refused connection that is held for an instant between its
        // accept and its close, and the directory handle of a count taken
        // at the same moment.
        EXPECT_LE(peakThreads, baseThreads + (kBound - 1) + 1);
        EXPECT_LE(peakFds, baseFds + (kBound - 1) + kFullAnswers + 3);
        // Got in while the flood went on (it lasts 9 s). The ticks' times
        // are only said here: their limit is the benchmark's (the idle
        // flood phase of bench/flood_bench.cpp), since a test on a busy
        // machine measures the scheduler.
        EXPECT_GE(firstMessageMs.load(), 0);
        EXPECT_LT(firstMessageMs.load(), 9000);
    }

    // XPluginStop with the bound's places all taken, without a flood and
    // during one, three times each: the stop must not wait for the flood.
    std::vector<double> stopQuiet, stopFlood;
    for (int round = 0; round < 6; ++round) {
        const bool flooding = round % 2 == 1;
        Client fresh;
        Client& served = round == 0 ? healthy : fresh;
        if (round > 0) {
            ASSERT_TRUE(host.Start());
            ASSERT_TRUE(Connected(served));
        }
        std::vector<double> ignored;
        // The places taken by connections that send nothing: made one by one
        // here without a flood, by the flood itself during one.
        std::vector<std::unique_ptr<Client>> idle;
        std::unique_ptr<Flooder> flooder;
        if (flooding) {
            flooder = std::make_unique<Flooder>(std::vector<std::string>{"churn"});
            ASSERT_TRUE(flooder->started());
        } else {
            // Each accepted before the next: a burst would overrun the
            // listen backlog of 4, and a dropped SYN is retried only 1 s later.
            for (int i = 0; i < kBound - 1; ++i) {
                idle.push_back(std::make_unique<Client>());
                ASSERT_TRUE(idle.back()->Connect(kPluginPort));
                ASSERT_TRUE(TickUntil(host, served, ignored, kWait,
                                      [&] { return ThreadCount() >= baseThreads + i + 1; }));
            }
        }
        const int holds = flooding ? kFloodHolds : kBound - 1;
        ASSERT_TRUE(TickUntil(host, served, ignored, kWait,
                              [&] { return ThreadCount() >= baseThreads + holds; }))
            << "round " << round << ": " << ThreadCount() << " threads, " << baseThreads << " at the start";
        TickUntil(host, served, ignored, 300, [] { return false; });  // under way
        const auto t0 = std::chrono::steady_clock::now();
        host.Stop();
        const auto t1 = std::chrono::steady_clock::now();
        (flooding ? stopFlood : stopQuiet).push_back(std::chrono::duration<double, std::milli>(t1 - t0).count());
        flooder.reset();
        EXPECT_TRUE(served.WaitEnd(kWait));
    }
    const double quietStop = Median(stopQuiet), floodStop = Median(stopFlood);
    std::cout << "[ flood    ] XPluginStop with " << kBound << " connections: median " << floodStop
              << " ms during a flood, " << quietStop << " ms without (" << floodStop / quietStop
              << "x)" << std::endl;
}

}  // namespace
}  // namespace soak
