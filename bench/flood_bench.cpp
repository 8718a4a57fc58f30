// The simulator's thread while clients flood: the real plugin file loaded as
// the simulator loads it, its tick called from this thread (the host's), 60
// connected clients, one of them a quiet reader. In one run, three phases:
// all quiet, then 59 of them sending Pings as fast as they can, then 59
// sending 32 KiB binary frames as fast as they can; a client the plugin
// closes reconnects at once and goes on, as a misbehaving program would. Per
// phase: the tick's maximum and 99th percentile on this thread, XPluginStop
// during the phase (then a fresh start), and the messages the quiet client
// missed (each message carries its tick's number in the transponder code).
//
//   vantorra_flood_bench [PLUGIN_FILE] [--seconds=N]
//
// The plugin file defaults to the one built beside it: run it with an older
// build's file for the figures before a change. Uses port 49100.
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "standin.h"
#include "support.h"

#ifndef VANTORRA_PLUGIN_FILE
#error "VANTORRA_PLUGIN_FILE names the built plugin"
#endif

namespace {

constexpr std::uint16_t kPort = 49100;
constexpr int kFlooders = 59;
constexpr char kTransponder[] = "sim/cockpit/radios/transponder_code";

enum Mode { kQuiet, kPings, kData, kEnd };
std::atomic<int> mode{kQuiet};
std::atomic<long> reconnects{0};
std::atomic<int> connectedFlooders{0};

// Masked client frames, as many as fill a 16 KiB write.
std::string Batch(bool pings) {
    const std::uint8_t mask[4] = {1, 2, 3, 4};
    std::string one = pings ? testkit::ClientFrame(0x89, "", mask)
                            : testkit::ClientFrame(0x82, std::string(32 * 1024, 'd'), mask);
    std::string batch;
    while (batch.size() < 16 * 1024) batch += one;
    return batch;
}

// One of the 59: reads what it is sent, and in a flood phase sends as fast
// as its socket takes it. Reconnects whenever the plugin ends it.
void Flooder() {
    const std::string pings = Batch(true), data = Batch(false);
    char buf[65536];
    while (mode.load() != kEnd) {
        const int fd = bench::OpenClient(kPort);
        if (fd < 0) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
            continue;
        }
        bench::NonBlocking(fd);
        connectedFlooders.fetch_add(1);
        std::size_t at = 0;
        bool open = true;
        while (open && mode.load() != kEnd) {
            const int m = mode.load();
            bool busy = false;
            if (m == kPings || m == kData) {
                const std::string& b = m == kPings ? pings : data;
                const ssize_t n = send(fd, b.data() + at, b.size() - at, MSG_NOSIGNAL | MSG_DONTWAIT);
                if (n > 0) {
                    at = (at + static_cast<std::size_t>(n)) % b.size();
                    busy = true;
                } else if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) {
                    open = false;
                }
            }
            const ssize_t r = recv(fd, buf, sizeof buf, MSG_DONTWAIT);
            if (r == 0 || (r < 0 && errno != EAGAIN && errno != EWOULDBLOCK)) open = false;
            if (r > 0) busy = true;
            if (!busy && open) {
                pollfd p{fd, static_cast<short>(POLLIN | (m == kQuiet ? 0 : POLLOUT)), 0};
                poll(&p, 1, 20);
            }
        }
        connectedFlooders.fetch_sub(1);
        bench::CloseSocket(fd);
        if (mode.load() != kEnd) reconnects.fetch_add(1);
    }
}

// The quiet client: reads every message and checks their numbers follow on.
struct Quiet {
    std::atomic<long> last{-1};
    std::atomic<long> messages{0};
    std::atomic<long> gaps{0};
    std::atomic<long> ends{0};
    std::atomic<bool> stop{false};
    std::thread thread{[this] { Run(); }};
    ~Quiet() {
        stop.store(true);
        thread.join();
    }
    void Run() {
        char buf[65536];
        while (!stop.load()) {
            const int fd = bench::OpenClient(kPort);
            if (fd < 0) {
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
                continue;
            }
            testkit::ServerFrameReader reader(1u << 24);
            for (;;) {
                pollfd p{fd, POLLIN, 0};
                if (poll(&p, 1, 50) == 0) {
                    if (stop.load()) break;
                    continue;
                }
                const ssize_t n = recv(fd, buf, sizeof buf, 0);
                if (n <= 0) break;
                reader.Append(buf, static_cast<std::size_t>(n));
                std::uint8_t first;
                std::string_view payload;
                while (reader.Next(&first, &payload)) {
                    if (first != 0x81) continue;
                    static constexpr char kKey[] = "\"transponder\":";
                    const std::size_t k = payload.find(kKey);
                    if (k == std::string_view::npos) continue;
                    const long t = std::strtol(std::string(payload.substr(k + sizeof kKey - 1, 12)).c_str(),
                                               nullptr, 10);
                    const long before = last.exchange(t);
                    if (before >= 0 && t != before + 1) gaps.fetch_add(t - before - 1);
                    messages.fetch_add(1);
                }
            }
            bench::CloseSocket(fd);
            ends.fetch_add(1);
            last.store(-1);  // a new connection starts a new count
        }
    }
};

struct PhaseFigures {
    const char* name;
    double maxMs = 0, p99Ms = 0, medianMs = 0;
    long ticks = 0;
    long missed = 0;
    double stopMs = 0;
    long reconnects = 0;
    double connected = 0;  // flooders past their handshake, the mean over the ticks
};

long tickNumber = 1000;

double Ms(std::int64_t ns) { return static_cast<double>(ns) / 1e6; }

// Frames until the quiet client and the 59 are registered and reading.
bool Settle(Quiet& quiet) {
    const std::int64_t deadline = bench::NowNs() + 20'000'000'000;
    long seen = quiet.messages.load();
    while (bench::NowNs() < deadline) {
        standin::SetInt(kTransponder, static_cast<int>(tickNumber++));
        standin::RunFrame(1.0);
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        if (connectedFlooders.load() == kFlooders && quiet.messages.load() > seen + 5) return true;
    }
    return false;
}

PhaseFigures RunPhase(const char* name, Mode m, double seconds, standin::Plugin& plugin, Quiet& quiet,
                      bool* ok) {
    PhaseFigures f;
    f.name = name;
    mode.store(m);
    const long reconnectsBefore = reconnects.load();
    // Under way before anything is measured.
    for (int i = 0; i < 30; ++i) {
        standin::SetInt(kTransponder, static_cast<int>(tickNumber++));
        standin::RunFrame(1.0);
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    const long gapsBefore = quiet.gaps.load();
    const long endsBefore = quiet.ends.load();
    std::vector<double> ticks;
    double connectedSum = 0;
    const std::int64_t end = bench::NowNs() + static_cast<std::int64_t>(seconds * 1e9);
    while (bench::NowNs() < end) {
        standin::SetInt(kTransponder, static_cast<int>(tickNumber++));
        const std::int64_t t0 = bench::NowNs();
        standin::RunFrame(1.0);  // the 0.5 s tick is due in every frame
        const std::int64_t t1 = bench::NowNs();
        ticks.push_back(Ms(t1 - t0));
        connectedSum += connectedFlooders.load();
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // The last messages reach the quiet client before it is counted.
    const long target = tickNumber - 1;
    const std::int64_t drain = bench::NowNs() + 3'000'000'000;
    while (quiet.last.load() < target && bench::NowNs() < drain) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    f.missed = quiet.gaps.load() - gapsBefore + (target - quiet.last.load());
    if (quiet.ends.load() != endsBefore) f.missed = -1;  // the quiet client was dropped
    std::sort(ticks.begin(), ticks.end());
    f.ticks = static_cast<long>(ticks.size());
    f.connected = ticks.empty() ? 0 : connectedSum / static_cast<double>(ticks.size());
    if (!ticks.empty()) {
        f.maxMs = ticks.back();
        f.medianMs = ticks[ticks.size() / 2];
        f.p99Ms = ticks[std::min(ticks.size() - 1, static_cast<std::size_t>(0.99 * static_cast<double>(ticks.size())))];
    }
    // XPluginStop during the phase, then a fresh start for the next one.
    const std::int64_t s0 = bench::NowNs();
    plugin.stop();
    f.stopMs = Ms(bench::NowNs() - s0);
    f.reconnects = reconnects.load() - reconnectsBefore;
    mode.store(kQuiet);
    char n[256], s[256], d[256];
    if (plugin.start(n, s, d) != 1) {
        std::fprintf(stderr, "XPluginStart failed after the %s phase\n", name);
        *ok = false;
    }
    return f;
}

}  // namespace

int main(int argc, char** argv) {
    const char* file = VANTORRA_PLUGIN_FILE;
    double seconds = 5;
    for (int i = 1; i < argc; ++i) {
        if (std::strncmp(argv[i], "--seconds=", 10) == 0) {
            seconds = std::atof(argv[i] + 10);
        } else {
            file = argv[i];
        }
    }
    standin::Plugin plugin;
    if (!bench::LoadAndStartPlugin(file, &plugin)) return 1;
    std::vector<std::thread> flooders;
    bool ok = true;
    std::vector<PhaseFigures> phases;
    {
        Quiet quiet;
        for (int i = 0; i < kFlooders; ++i) flooders.emplace_back(Flooder);
        ok = Settle(quiet);
        if (!ok) std::fprintf(stderr, "the 60 clients did not all connect\n");
        const struct {
            const char* name;
            Mode mode;
        } order[] = {{"quiet", kQuiet}, {"Ping flood", kPings}, {"data flood", kData}};
        for (const auto& o : order) {
            if (!ok) break;
            phases.push_back(RunPhase(o.name, o.mode, seconds, plugin, quiet, &ok));
            if (ok && !Settle(quiet)) {
                std::fprintf(stderr, "the clients did not come back after the %s phase\n", o.name);
                ok = false;
            }
        }
        mode.store(kEnd);
        for (std::thread& t : flooders) t.join();
    }
    plugin.stop();
    std::vector<std::string> log = standin::LogLines();
    standin::UnloadPlugin(&plugin);

    std::printf("| phase (60 clients, 59 flooding) | tick max | tick p99 | tick median | ticks | XPluginStop | quiet client missed | flooders connected (mean) | reconnects |\n");
    std::printf("|---|---|---|---|---|---|---|---|---|\n");
    for (const PhaseFigures& f : phases) {
        std::printf("| %s | %.2f ms | %.2f ms | %.3f ms | %ld | %.1f ms | %s | %.1f | %ld |\n", f.name, f.maxMs,
                    f.p99Ms, f.medianMs, f.ticks, f.stopMs,
                    f.missed < 0 ? "dropped" : std::to_string(f.missed).c_str(), f.connected, f.reconnects);
    }
    if (phases.size() == 3) {
        const double quietMax = phases[0].maxMs;
        bool met = true;
        for (std::size_t i = 1; i < 3; ++i) {
            const bool tick = phases[i].maxMs <= 3 * quietMax + 5;
            const bool stop = phases[i].stopMs < 50;
            const bool kept = phases[i].missed == 0;
            std::printf("%s: tick max %.2f ms against the target %.2f ms (3 x quiet max + 5 ms): %s; "
                        "XPluginStop %.1f ms (< 50 ms): %s; quiet client missed %ld: %s\n",
                        phases[i].name, phases[i].maxMs, 3 * quietMax + 5, tick ? "met" : "MISSED",
                        phases[i].stopMs, stop ? "met" : "MISSED", phases[i].missed, kept ? "met" : "MISSED");
            met = met && tick && stop && kept;
        }
        std::printf("targets: %s\n", met ? "all met" : "not all met");
    }
    long lines = 0;
    for (const std::string& l : log) {
        if (l.find("closed") != std::string::npos || l.find("refused") != std::string::npos) ++lines;
    }
    std::printf("log lines about closed or refused clients: %ld\n", lines);
    return ok ? 0 : 1;
}
