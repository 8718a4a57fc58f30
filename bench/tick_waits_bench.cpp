// Whether the tick sleeps inside Broadcast: the same clients, their
// connection threads busy reading (each client sends a small data frame
// every 200 µs, within its read budget) and quiet, in alternating blocks of
// the same run. A sleep is a voluntary context switch of the tick's thread
// during the call (getrusage, RUSAGE_THREAD): a lock it had to wait for, in
// the C library or the kernel, where a non-blocking send should wait for
// nothing. Preemptions by the machine's other work are counted apart: they
// make a maximum, not a wait of ours. The copies of frames are made
// whenever a thread holds its client's token, so the pool's hand-back runs
// here too.
#include <benchmark/benchmark.h>

#include <sys/resource.h>
#include <sys/socket.h>

#include <algorithm>
#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "server/frames.h"
#include "server/listener.h"
#include "server/registry.h"
#include "support.h"
#include "telemetry/json.h"

namespace bench {
namespace {

struct Switches {
    long voluntary = 0;    // the thread slept: it waited for something
    long involuntary = 0;  // it was preempted: the machine's other work
};

Switches TickSwitches() {
    rusage u{};
    getrusage(RUSAGE_THREAD, &u);
    return {u.ru_nvcsw, u.ru_nivcsw};
}

struct Phase {
    std::vector<double> ns;
    long sleeps = 0;           // voluntary switches inside Broadcast, all told
    long broadcastsSlept = 0;  // broadcasts with at least one
    double sleptNs = 0;        // the longest of those
    long preempted = 0;        // broadcasts the machine's other work preempted
};

void BroadcastWhileThreadsRead(benchmark::State& state) {
    constexpr int kClients = 10;
    constexpr int kBlock = 200;  // broadcasts per block; the phases alternate
    RaiseDescriptorLimit();
    if (!vantorra::StartServerOnPort(0)) {
        state.SkipWithError("the server did not start");
        return;
    }
    std::vector<int> clients;
    for (int i = 0; i < kClients; ++i) {
        const int fd = OpenClient(vantorra::ListeningPort());
        if (fd >= 0) clients.push_back(fd);
    }
    const std::int64_t deadline = NowNs() + 10'000'000'000;
    while (vantorra::CountClients() != clients.size() && NowNs() < deadline) std::this_thread::yield();
    if (clients.size() != static_cast<std::size_t>(kClients) ||
        vantorra::CountClients() != static_cast<std::size_t>(kClients)) {
        vantorra::StopServer();
        for (int fd : clients) CloseSocket(fd);
        state.SkipWithError("not every client was registered");
        return;
    }
    Drain drain(clients, 2);

    std::atomic<bool> busy{false}, done{false};
    std::thread sender([&] {
        const std::string masked = testkit::ClientFrame(0x82, "d", reinterpret_cast<const std::uint8_t*>("abcd"));
        while (!done.load(std::memory_order_relaxed)) {
            if (busy.load(std::memory_order_relaxed)) {
                for (int fd : clients) (void)send(fd, masked.data(), masked.size(), MSG_NOSIGNAL);
            }
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
    });

    const std::string message = vantorra::EncodeTelemetryJson(DemoSample());
    Phase busyPhase, quietPhase;
    for (auto _ : state) {
        for (int block = 0; block < 62; ++block) {
            const bool reading = (block & 1) == 0;
            busy.store(reading, std::memory_order_relaxed);
            std::this_thread::sleep_for(std::chrono::milliseconds(2));  // the senders settle
            Phase& ph = reading ? busyPhase : quietPhase;
            for (int i = 0; i < kBlock; ++i) {
                const Switches s0 = TickSwitches();
                const std::int64_t t0 = NowNs();
                vantorra::Broadcast(message);
                const std::int64_t t1 = NowNs();
                const Switches s1 = TickSwitches();
                const long slept = s1.voluntary - s0.voluntary;
                if (s1.involuntary != s0.involuntary) ++ph.preempted;
                const double ns = static_cast<double>(t1 - t0);
                ph.ns.push_back(ns);
                if (slept > 0) {
                    ph.sleeps += slept;
                    ++ph.broadcastsSlept;
                    ph.sleptNs = std::max(ph.sleptNs, ns);
                }
                std::this_thread::sleep_for(std::chrono::microseconds(300));
            }
        }
        state.SetIterationTime(1e-3);
    }
    done.store(true);
    sender.join();
    const std::size_t registered = vantorra::CountClients();
    vantorra::StopServer();
    for (int fd : clients) CloseSocket(fd);
    if (registered != static_cast<std::size_t>(kClients)) {
        state.SkipWithError("a client lost its place: the comparison is void");
        return;
    }
    const auto report = [&](const char* name, Phase& ph) {
        std::sort(ph.ns.begin(), ph.ns.end());
        const std::string n(name);
        state.counters[n + "_broadcasts"] = static_cast<double>(ph.ns.size());
        state.counters[n + "_slept"] = static_cast<double>(ph.broadcastsSlept);
        state.counters[n + "_sleeps"] = static_cast<double>(ph.sleeps);
        state.counters[n + "_slept_max_us"] = ph.sleptNs / 1000;
        state.counters[n + "_preempted"] = static_cast<double>(ph.preempted);
        state.counters[n + "_median_us"] = ph.ns.empty() ? 0 : ph.ns[ph.ns.size() / 2] / 1000;
        state.counters[n + "_p99_us"] =
            ph.ns.empty() ? 0 : ph.ns[static_cast<std::size_t>(0.99 * static_cast<double>(ph.ns.size() - 1))] / 1000;
        state.counters[n + "_max_us"] = ph.ns.empty() ? 0 : ph.ns.back() / 1000;
    };
    report("reading", busyPhase);
    report("quiet", quietPhase);
}

}  // namespace

void RegisterTickWaitsBenchmark() {
    benchmark::RegisterBenchmark("Broadcast/while_threads_read_10_clients", BroadcastWhileThreadsRead)
        ->Iterations(1)
        ->UseManualTime()
        ->Unit(benchmark::kMillisecond);
}

}  // namespace bench
