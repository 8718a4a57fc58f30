// The server on real loopback sockets, in this process: the broadcast against
// the bare sends it is made of, the time from a tick's start until a client
// holds the whole message, and what each connected client costs in memory.
#include <benchmark/benchmark.h>

#include <linux/sockios.h>
#include <sys/ioctl.h>
#include <sys/socket.h>

#include <algorithm>
#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "host/flight_loop.h"
#include "server/frames.h"
#include "server/listener.h"
#include "server/registry.h"
#include "support.h"
#include "telemetry/datarefs.h"
#include "telemetry/json.h"
#include "telemetry/sample.h"

namespace bench {
namespace {

// A started server with `count` registered clients, stopped on destruction.
struct Served {
    std::vector<int> clients;
    std::string error;

    explicit Served(int count) {
        RaiseDescriptorLimit();
        // The rows above the plugin's bound measure the server's own cost per
        // client; the bound itself is the flood test's business.
        vantorra::SetConnectionLimitForTesting(static_cast<std::size_t>(count));
        if (!vantorra::StartServerOnPort(0)) {
            error = "the server did not start";
            return;
        }
        const std::uint16_t port = vantorra::ListeningPort();
        clients.reserve(static_cast<std::size_t>(count));
        for (int i = 0; i < count; ++i) {
            const int fd = OpenClient(port);
            if (fd < 0) {
                error = "a client could not connect (descriptor or thread limit?)";
                return;
            }
            clients.push_back(fd);
        }
        // The 101 goes out just before the socket is registered.
        const std::int64_t deadline = NowNs() + 10'000'000'000;
        while (vantorra::CountClients() != static_cast<std::size_t>(count)) {
            if (NowNs() > deadline) {
                error = "not every client was registered";
                return;
            }
            std::this_thread::yield();
        }
    }
    ~Served() {
        vantorra::StopServer();
        for (int fd : clients) CloseSocket(fd);
        vantorra::SetConnectionLimitForTesting(0);
    }
};

double Median(std::vector<double> v) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

double Percentile(std::vector<double>& sorted, double p) {
    if (sorted.empty()) return 0;
    std::size_t i = static_cast<std::size_t>(p * static_cast<double>(sorted.size() - 1) + 0.5);
    return sorted[std::min(i, sorted.size() - 1)];
}

// Broadcast against the floor it cannot go below: one non-blocking send of
// the ready frame to each of the same sockets, with no lock and no framing.
// The two alternate within every iteration, each into emptied buffers (as at
// 2 Hz, where readers are long done), so the machine's noise falls on both.
void BroadcastVersusBareSend(benchmark::State& state, int count) {
    Served served(count);
    if (!served.error.empty()) {
        state.SkipWithError(served.error.c_str());
        return;
    }
    std::vector<int> serverSide(static_cast<std::size_t>(count));
    serverSide.resize(vantorra::RegisteredSockets(serverSide.data(), serverSide.size()));
    Drain drain(served.clients, std::min(8, std::max(1, count / 16)));

    const std::string message = vantorra::EncodeTelemetryJson(DemoSample());
    const std::string frame = vantorra::EncodeTextFrame(message);
    const std::uint64_t perRound = static_cast<std::uint64_t>(frame.size()) * serverSide.size();
    std::uint64_t expected = 0;
    long shortSends = 0;

    const auto broadcast = [&] { vantorra::Broadcast(message); };
    const auto bare = [&] {
        for (int fd : serverSide) {
            const ssize_t k = send(fd, frame.data(), frame.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
            if (k != static_cast<ssize_t>(frame.size())) ++shortSends;
        }
    };
    // One timed run of op into buffers the readers have emptied.
    const auto timed = [&](const auto& op) -> double {
        if (!drain.WaitFor(expected, 10'000)) return -1;
        const std::int64_t t0 = NowNs();
        op();
        const std::int64_t t1 = NowNs();
        expected += perRound;
        return static_cast<double>(t1 - t0);
    };
    for (int i = 0; i < 20; ++i) {  // warm caches, sockets and readers
        timed(broadcast);
        timed(bare);
    }

    std::vector<double> broadcastNs, bareNs;
    bool lost = false;
    for (auto _ : state) {
        double b, s;
        if ((broadcastNs.size() & 1) == 0) {
            b = timed(broadcast);
            s = timed(bare);
        } else {
            s = timed(bare);
            b = timed(broadcast);
        }
        if (b < 0 || s < 0) {
            lost = true;
            break;
        }
        broadcastNs.push_back(b);
        bareNs.push_back(s);
        state.SetIterationTime(b * 1e-9);
    }
    const bool drained = drain.WaitFor(expected, 10'000);
    if (lost || !drained) {
        state.SkipWithError("the readers stopped receiving");
        return;
    }
    if (vantorra::CountClients() != static_cast<std::size_t>(count) || shortSends != 0) {
        state.SkipWithError("a send did not take the whole frame: the comparison is void");
        return;
    }
    const double b = Median(broadcastNs), s = Median(bareNs);
    state.counters["broadcast_us"] = b / 1000;
    state.counters["bare_send_us"] = s / 1000;
    state.counters["ratio"] = s > 0 ? b / s : 0;
    state.counters["clients"] = count;
}

// From the start of a tick to each client holding the whole message, with
// each client a thread blocked in recv, as a real client waits; beside the
// floor it is held to, alternating with it tick by tick: a bare blocking
// send of a frame of the same size to the same sockets, read by the same
// threads. Most of either is the kernel waking ten readers, which a busy
// machine stretches for both alike, so their ratio, not the machine, says
// what the tick adds.
void TickToReceipt(benchmark::State& state) {
    constexpr int kClients = 10;
    PublishClimbingAirliner();
    vantorra::BindDatarefs();
    Served served(kClients);
    if (!served.error.empty()) {
        state.SkipWithError(served.error.c_str());
        return;
    }
    std::vector<int> serverSide(kClients);
    serverSide.resize(vantorra::RegisteredSockets(serverSide.data(), serverSide.size()));
    // Two per iteration, the tick's and the bare one's.
    const std::size_t ticks = 2 * (static_cast<std::size_t>(state.max_iterations) + 200);
    std::vector<std::int64_t> tickStart(ticks, 0);
    struct Reader {
        std::vector<std::int64_t> receivedAt;
        std::atomic<std::size_t> got{0};
        std::thread thread;
    };
    std::vector<Reader> readers(kClients);
    for (int c = 0; c < kClients; ++c) {
        Reader& r = readers[static_cast<std::size_t>(c)];
        r.receivedAt.assign(ticks, 0);
        const int fd = served.clients[static_cast<std::size_t>(c)];
        r.thread = std::thread([&r, fd, ticks] {
            FrameCounter frames;
            char buf[1 << 14];
            for (;;) {
                const ssize_t k = recv(fd, buf, sizeof buf, 0);
                if (k <= 0) return;
                const std::int64_t now = NowNs();
                int whole = frames.Feed(buf, static_cast<std::size_t>(k));
                std::size_t n = r.got.load(std::memory_order_relaxed);
                for (; whole > 0 && n < ticks; --whole) r.receivedAt[n++] = now;
                r.got.store(n, std::memory_order_release);
            }
        });
    }
    std::size_t tick = 0;
    bool lost = false;
    std::string bareFrame;  // as long as the tick's frame, once it is known
    long shortSends = 0;
    const auto waitAll = [&]() -> std::int64_t {
        const std::int64_t deadline = tickStart[tick] + 5'000'000'000;
        std::int64_t last = 0;
        for (Reader& r : readers) {
            while (r.got.load(std::memory_order_acquire) <= tick) {
                if (NowNs() > deadline) {
                    lost = true;
                    return 0;
                }
            }
            last = std::max(last, r.receivedAt[tick]);
        }
        ++tick;
        return last - tickStart[tick - 1];
    };
    const auto oneTick = [&]() -> std::int64_t {
        tickStart[tick] = NowNs();
        vantorra::OnFlightLoop(0.5f, 0.5f, static_cast<int>(tick), nullptr);
        return waitAll();
    };
    const auto oneBare = [&]() -> std::int64_t {
        tickStart[tick] = NowNs();
        for (int fd : serverSide) {
            if (send(fd, bareFrame.data(), bareFrame.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(bareFrame.size()))
                ++shortSends;
        }
        return waitAll();
    };
    for (int i = 0; i < 100 && !lost; ++i) oneTick();  // warm up
    // The tick's own message, sampled as the tick samples it.
    bareFrame = vantorra::EncodeTextFrame(vantorra::EncodeTelemetryJson(vantorra::SampleTelemetry()));
    for (int i = 0; i < 100 && !lost; ++i) oneBare();  // warm up
    std::vector<bool> bareTick(ticks, false);
    const std::size_t firstTimed = tick;
    std::size_t iterations = 0;
    for (auto _ : state) {
        std::int64_t t;
        // Which goes first alternates, so that neither always follows the other.
        if ((iterations++ & 1) == 0) {
            t = oneTick();
            bareTick[tick] = true;
            oneBare();
        } else {
            bareTick[tick] = true;
            oneBare();
            t = oneTick();
        }
        if (lost) break;
        state.SetIterationTime(static_cast<double>(t) * 1e-9);
    }
    vantorra::StopServer();  // wakes the readers: the server shuts their peers down
    for (Reader& r : readers) r.thread.join();
    if (lost || shortSends != 0) {
        state.SkipWithError(lost ? "a client did not receive a tick's message" : "a bare send was cut short");
        return;
    }
    std::vector<double> tickNs, bareNs;  // each client's receipt
    for (Reader& r : readers) {
        for (std::size_t t = firstTimed; t < tick; ++t)
            (bareTick[t] ? bareNs : tickNs).push_back(static_cast<double>(r.receivedAt[t] - tickStart[t]));
    }
    std::sort(tickNs.begin(), tickNs.end());
    std::sort(bareNs.begin(), bareNs.end());
    state.counters["p50_us"] = Percentile(tickNs, 0.50) / 1000;
    state.counters["p99_us"] = Percentile(tickNs, 0.99) / 1000;
    state.counters["max_us"] = tickNs.empty() ? 0 : tickNs.back() / 1000;
    state.counters["bare_p50_us"] = Percentile(bareNs, 0.50) / 1000;
    state.counters["bare_p99_us"] = Percentile(bareNs, 0.99) / 1000;
    state.counters["ratio_p99"] = Percentile(bareNs, 0.99) > 0 ? Percentile(tickNs, 0.99) / Percentile(bareNs, 0.99) : 0;
    state.counters["samples"] = static_cast<double>(tickNs.size());
    state.counters["frame_bytes"] = static_cast<double>(bareFrame.size());
}

// Resident memory per connected client: the process's VmRSS before and after
// 1000 clients have connected and received a few messages. The clients are
// plain descriptors of this process, read by its main thread, so what grows
// is the server's: threads, stacks, records. Socket buffers are the kernel's
// and are not resident memory of the process. Registered first, so that no
// thread stacks cached by earlier benchmarks hide the cost.
void MemoryPerClient(benchmark::State& state) {
    constexpr int kClients = 1000;
    RaiseDescriptorLimit();
    // Past the plugin's bound, as above, until this returns.
    struct Limit {
        Limit() { vantorra::SetConnectionLimitForTesting(kClients); }
        ~Limit() { vantorra::SetConnectionLimitForTesting(0); }
    } limit;
    for (auto _ : state) {
        if (!vantorra::StartServerOnPort(0)) {
            state.SkipWithError("the server did not start");
            return;
        }
        const long rssBefore = ResidentKiB();
        const int threadsBefore = ThreadCount();
        const int fdsBefore = DescriptorCount();
        const std::int64_t t0 = NowNs();
        std::vector<int> clients;
        std::string error;
        for (int i = 0; i < kClients && error.empty(); ++i) {
            const int fd = OpenClient(vantorra::ListeningPort());
            if (fd < 0) error = "a client could not connect";
            else clients.push_back(fd);
        }
        while (error.empty() && vantorra::CountClients() != clients.size()) std::this_thread::yield();
        const std::string message = vantorra::EncodeTelemetryJson(DemoSample());
        const std::size_t frameBytes = vantorra::EncodeTextFrame(message).size();
        for (int m = 0; m < 4 && error.empty(); ++m) {
            vantorra::Broadcast(message);
            for (int fd : clients) {
                std::size_t got = 0;
                char buf[4096];
                while (got < frameBytes) {
                    const ssize_t k = recv(fd, buf, frameBytes - got, 0);
                    if (k <= 0) {
                        error = "a client lost its connection";
                        break;
                    }
                    got += static_cast<std::size_t>(k);
                }
            }
        }
        const std::int64_t t1 = NowNs();
        const long rssAfter = ResidentKiB();
        const int threadsAfter = ThreadCount();
        const int fdsAfter = DescriptorCount();
        // Then none of them reads: 30 more messages (15 s at the tick's rate,
        // within the outbox) and what each costs now, in the process and in
        // the server's kernel send queue, which a reader's window no longer
        // drains once its own receive buffer is full.
        for (int fd : clients) {
            int small = 4096;
            setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
        }
        for (int m = 0; m < 30 && error.empty(); ++m) vantorra::Broadcast(message);
        const long rssStalled = ResidentKiB();
        std::vector<vantorra::SocketHandle> serverSide(clients.size());
        serverSide.resize(vantorra::RegisteredSockets(serverSide.data(), serverSide.size()));
        double queued = 0;
        for (vantorra::SocketHandle s : serverSide) {
            int q = 0;
            if (ioctl(s, SIOCOUTQ, &q) == 0) queued += q;
        }
        const std::size_t stalledKept = serverSide.size();
        vantorra::StopServer();
        for (int fd : clients) CloseSocket(fd);
        if (!error.empty() || rssBefore < 0) {
            state.SkipWithError(error.empty() ? "VmRSS not readable" : error.c_str());
            return;
        }
        state.SetIterationTime(static_cast<double>(t1 - t0) * 1e-9);
        state.counters["KiB_per_client"] =
            static_cast<double>(rssAfter - rssBefore) / kClients;
        state.counters["threads_per_client"] =
            static_cast<double>(threadsAfter - threadsBefore) / kClients;
        state.counters["fds_per_client"] = static_cast<double>(fdsAfter - fdsBefore) / kClients;
        state.counters["clients"] = kClients;
        state.counters["stalled_KiB_per_client"] = static_cast<double>(rssStalled - rssBefore) / kClients;
        state.counters["stalled_queue_KiB_per_client"] =
            stalledKept > 0 ? queued / 1024.0 / static_cast<double>(stalledKept) : 0;
        state.counters["stalled_kept"] = static_cast<double>(stalledKept);
    }
}

}  // namespace

void RegisterMemoryBenchmark() {
    benchmark::RegisterBenchmark("Server/memory_per_client", MemoryPerClient)
        ->Iterations(1)
        ->UseManualTime()
        ->Unit(benchmark::kMillisecond);
}

void RegisterServerBenchmarks() {
    for (int n : {1, 10, 100, 1000}) {
        benchmark::RegisterBenchmark(("Broadcast/clients:" + std::to_string(n)).c_str(),
                                     [n](benchmark::State& state) { BroadcastVersusBareSend(state, n); })
            ->UseManualTime()
            ->Unit(benchmark::kMicrosecond)
            ->MinTime(n >= 1000 ? 2.0 : 1.0);
    }
    benchmark::RegisterBenchmark("Latency/tick_to_receipt_10_clients", TickToReceipt)
        ->Iterations(5000)
        ->UseManualTime()
        ->Unit(benchmark::kMicrosecond);
}

}  // namespace bench
