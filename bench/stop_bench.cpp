// XPluginStop of the real plugin file, loaded the way the simulator loads it,
// with the plugin's bound of connections taken: 54 registered clients and 10
// connections still in their handshake; and the same again while a flood of
// connections that send nothing beats on the listener. The simulator waits
// for this call on its main thread, and unloads the library right after it:
// every thread must have ended by the time it returns.
#include <benchmark/benchmark.h>

#include <sys/socket.h>

#include <fcntl.h>
#include <chrono>
#include <netinet/in.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <deque>
#include <string>
#include <thread>
#include <vector>

#include "standin.h"
#include "support.h"

#ifndef VANTORRA_PLUGIN_FILE
#error "VANTORRA_PLUGIN_FILE names the built plugin"
#endif

namespace bench {
namespace {

constexpr std::uint16_t kPluginPort = 49100;
// The plugin's bound (MaxConnections): the most it ever has to end at stop.
constexpr int kRegistered = 54;
constexpr int kHandshaking = 10;

// Opens connections that send nothing as fast as it can, keeping the newest
// few hundred open, until told to stop: what a port scanner or a client's
// runaway reconnect loop does to the listener.
class Flood {
public:
    Flood() : thread_([this] { Run(); }) {}
    ~Flood() {
        stop_.store(true);
        thread_.join();
    }
    long opened() const { return opened_.load(); }

private:
    void Run() {
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_port = htons(kPluginPort);
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        std::deque<int> open;
        while (!stop_.load()) {
            const int fd = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
            if (fd < 0) break;
            (void)connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr);
            open.push_back(fd);
            opened_.fetch_add(1);
            if (open.size() > 300) {
                close(open.front());
                open.pop_front();
            }
        }
        for (int fd : open) close(fd);
    }
    std::atomic<bool> stop_{false};
    std::atomic<long> opened_{0};
    std::thread thread_;
};

// The floor of a stop: as many threads as the plugin then has, each blocked
// in recv on a loopback connection of its own, woken by a shutdown of its
// socket and joined, and the sockets closed. XPluginStop cannot do less;
// timed in the same conditions as it (during the same flood, or none), the
// ratio of the two is what the plugin adds, however busy the machine is.
class BareClose {
public:
    explicit BareClose(int count) {
        for (int i = 0; i < count; ++i) {
            int pair[2];
            if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0) break;
            ends_.push_back(pair[0]);
            peers_.push_back(pair[1]);
        }
        for (int fd : ends_) {
            threads_.emplace_back([this, fd] {
                blocked_.fetch_add(1);
                char c;
                while (recv(fd, &c, 1, 0) > 0) {
                }
            });
        }
    }
    bool ready() const { return ends_.size() == threads_.size() && blocked_.load() == static_cast<int>(threads_.size()); }
    // Timed: the shutdowns, the joins, the closes.
    double CloseAllMs() {
        const std::int64_t t0 = NowNs();
        for (int fd : ends_) shutdown(fd, SHUT_RDWR);
        for (std::thread& t : threads_) t.join();
        for (int fd : ends_) close(fd);
        const std::int64_t t1 = NowNs();
        for (int fd : peers_) close(fd);
        threads_.clear();
        ends_.clear();
        peers_.clear();
        return static_cast<double>(t1 - t0) / 1e6;
    }
    ~BareClose() {
        for (int fd : ends_) shutdown(fd, SHUT_RDWR);
        for (std::thread& t : threads_) t.join();
        for (int fd : ends_) close(fd);
        for (int fd : peers_) close(fd);
    }

private:
    std::vector<int> ends_, peers_;
    std::vector<std::thread> threads_;
    std::atomic<int> blocked_{0};
};

// Ticks the host until every client has received a message: a client that
// has, is registered.
bool AllRegistered(const std::vector<int>& clients) {
    std::vector<bool> seen(clients.size(), false);
    std::size_t left = clients.size();
    char buf[4096];
    for (int round = 0; round < 200 && left > 0; ++round) {
        standin::RunFrame(0.5);
        for (std::size_t i = 0; i < clients.size(); ++i) {
            if (seen[i]) continue;
            if (recv(clients[i], buf, sizeof buf, MSG_DONTWAIT) > 0) {
                seen[i] = true;
                --left;
            }
        }
        if (left > 0) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return left == 0;
}

void StopWithClients(benchmark::State& state, bool flood) {
    RaiseDescriptorLimit();
    PublishClimbingAirliner();
    standin::Plugin plugin;
    std::string error;
    if (!standin::LoadPlugin(VANTORRA_PLUGIN_FILE, &plugin, &error)) {
        state.SkipWithError(("cannot load the plugin: " + error).c_str());
        return;
    }
    std::vector<double> stopMs, bareCloseMs;
    for (auto _ : state) {
        const int threadsBefore = ThreadCount();
        const int fdsBefore = DescriptorCount();
        char name[256], sig[256], desc[256];
        if (plugin.start(name, sig, desc) != 1) {
            error = "XPluginStart failed (is port 49100 taken?)";
            break;
        }
        std::vector<int> clients;
        for (int i = 0; i < kRegistered && error.empty(); ++i) {
            const int fd = OpenClient(kPluginPort);
            if (fd < 0) error = "a client could not connect";
            else clients.push_back(fd);
        }
        if (error.empty() && !AllRegistered(clients)) error = "not every client was registered";
        std::vector<int> half;
        for (int i = 0; i < kHandshaking && error.empty(); ++i) {
            const int fd = OpenHalfHandshake(kPluginPort);
            if (fd < 0) error = "a half handshake could not connect";
            else half.push_back(fd);
        }
        // One thread per connection and the accept thread: wait until the
        // ten are inside their handshake reads.
        const int expected = threadsBefore + 1 + kRegistered + kHandshaking;
        const std::int64_t deadline = NowNs() + 5'000'000'000;
        while (error.empty() && ThreadCount() < expected && NowNs() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        std::this_thread::sleep_for(std::chrono::milliseconds(20));

        // The plugin's connection threads and its accept thread.
        BareClose bare(kRegistered + kHandshaking + 1);
        while (error.empty() && !bare.ready()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        std::this_thread::sleep_for(std::chrono::milliseconds(20));  // inside their recv

        std::int64_t t0 = 0, t1 = 0;
        double bareMs = 0;
        const auto timed = [&] {
            // Which goes first alternates, so that neither always meets the
            // other's leftovers.
            if (stopMs.size() % 2 == 1) bareMs = bare.CloseAllMs();
            t0 = NowNs();
            plugin.stop();
            t1 = NowNs();
            if (stopMs.size() % 2 == 0) bareMs = bare.CloseAllMs();
        };
        if (flood) {
            Flood f;
            // Under way: the accept thread is refusing connections by now.
            while (f.opened() < 2000) std::this_thread::yield();
            timed();
        } else {
            timed();
        }

        const int threadsAfter = ThreadCount();
        for (int fd : clients) CloseSocket(fd);
        for (int fd : half) CloseSocket(fd);
        if (!error.empty()) break;
        if (threadsAfter != threadsBefore) {
            error = "threads still running after XPluginStop";
            break;
        }
        if (DescriptorCount() != fdsBefore) {
            error = "descriptors left open after XPluginStop";
            break;
        }
        stopMs.push_back(static_cast<double>(t1 - t0) / 1e6);
        bareCloseMs.push_back(bareMs);
        state.SetIterationTime(static_cast<double>(t1 - t0) * 1e-9);
    }
    standin::UnloadPlugin(&plugin);
    if (!error.empty()) {
        state.SkipWithError(error.c_str());
        return;
    }
    std::sort(stopMs.begin(), stopMs.end());
    std::sort(bareCloseMs.begin(), bareCloseMs.end());
    state.counters["median_ms"] = stopMs[stopMs.size() / 2];
    state.counters["max_ms"] = stopMs.back();
    state.counters["bare_close_median_ms"] = bareCloseMs[bareCloseMs.size() / 2];
    state.counters["ratio"] = stopMs[stopMs.size() / 2] / bareCloseMs[bareCloseMs.size() / 2];
}

// The tick of the real plugin file on this thread, the host's, with one
// client served, while a flood of connections that send nothing holds the
// plugin's places and beats on its listener, against the same ticks with no
// flood: phases of each alternate, so that the machine's noise falls on
// both. A flood costs the simulator's thread only what its places' threads
// and the accept thread take from the CPU it runs on.
void TickDuringIdleFlood(benchmark::State& state) {
    constexpr int kTicksPerPhase = 400;
    RaiseDescriptorLimit();
    PublishClimbingAirliner();
    standin::Plugin plugin;
    std::string error;
    if (!standin::LoadPlugin(VANTORRA_PLUGIN_FILE, &plugin, &error)) {
        state.SkipWithError(("cannot load the plugin: " + error).c_str());
        return;
    }
    char name[256], sig[256], desc[256];
    if (plugin.start(name, sig, desc) != 1) {
        standin::UnloadPlugin(&plugin);
        state.SkipWithError("XPluginStart failed (is port 49100 taken?)");
        return;
    }
    const int client = OpenClient(kPluginPort);
    std::vector<double> quietUs, floodUs;
    if (client < 0 || !AllRegistered({client})) {
        error = "the client was not registered";
    } else {
        Drain drain({client}, 1);
        const auto phase = [&](std::vector<double>& into) {
            for (int i = 0; i < kTicksPerPhase; ++i) {
                const std::int64_t t0 = NowNs();
                standin::RunFrame(0.5);
                const std::int64_t t1 = NowNs();
                into.push_back(static_cast<double>(t1 - t0) / 1e3);
                std::this_thread::sleep_for(std::chrono::microseconds(500));
            }
        };
        for (auto _ : state) {
            const std::int64_t t0 = NowNs();
            phase(quietUs);
            {
                Flood f;
                while (f.opened() < 2000) std::this_thread::yield();
                phase(floodUs);
            }
            state.SetIterationTime(static_cast<double>(NowNs() - t0) * 1e-9);
        }
    }
    if (client >= 0) CloseSocket(client);
    plugin.stop();
    standin::UnloadPlugin(&plugin);
    if (!error.empty() || quietUs.empty()) {
        state.SkipWithError(error.empty() ? "no ticks" : error.c_str());
        return;
    }
    std::sort(quietUs.begin(), quietUs.end());
    std::sort(floodUs.begin(), floodUs.end());
    state.counters["quiet_median_us"] = quietUs[quietUs.size() / 2];
    state.counters["flood_median_us"] = floodUs[floodUs.size() / 2];
    state.counters["quiet_p90_us"] = quietUs[quietUs.size() * 9 / 10];
    state.counters["flood_p90_us"] = floodUs[floodUs.size() * 9 / 10];
    state.counters["ratio"] = floodUs[floodUs.size() / 2] / quietUs[quietUs.size() / 2];
    state.counters["ticks"] = static_cast<double>(floodUs.size());
}

}  // namespace

void RegisterStopBenchmark() {
    benchmark::RegisterBenchmark("Flood/tick_during_idle_flood", TickDuringIdleFlood)
        ->Iterations(3)
        ->UseManualTime()
        ->Unit(benchmark::kMillisecond);
    for (bool flood : {false, true}) {
        benchmark::RegisterBenchmark(flood ? "Stop/XPluginStop_54_clients_10_handshaking_flood"
                                           : "Stop/XPluginStop_54_clients_10_handshaking",
                                     [flood](benchmark::State& s) { StopWithClients(s, flood); })
            ->Iterations(20)
            ->UseManualTime()
            ->Unit(benchmark::kMillisecond);
    }
}

}  // namespace bench
