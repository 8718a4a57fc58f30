// What a client that backs off can expect while a storm of programs
// reconnects to the plugin without a pause: the real plugin file loaded as
// the simulator loads it, its tick on this thread (a frame every 10 ms), N
// storm programs, each one reconnecting at once whenever its try is refused
// or its session ends, and a session lasting HOLD ms from its first message
// (0: it leaves at its first message). Beside them one client backs off as
// docs/clients.md advises: a first try, then waits of 1, 2, 4 ... s up to
// 30 s between tries, until a message comes; then it leaves and, 3 s later,
// starts over as a new client. Per storm: how long that client took to get in (from its
// first try to its first message), how many tries it took, and what its
// refused tries were told (Close 1013, the 503, or nothing).
//
//   vantorra_storm_bench [PLUGIN_FILE] [--seconds=N] [--storm=PROGRAMS:HOLD_MS[:TRICKLERS]]...
//
// N seconds per storm (default 60). The storms default to 200 programs
// with sessions of 0 and of 2000 ms, 100 with 2000 ms, and 200 with 2000 ms
// beside 8 connections that trickle their requests (holding every answer
// the plugin has under way, so that the others are told with the 503).
//
// Uses port 49100.
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "standin.h"
#include "support.h"
#include "support/loopback.h"

#ifndef VANTORRA_PLUGIN_FILE
#error "VANTORRA_PLUGIN_FILE names the built plugin"
#endif

namespace {

constexpr std::uint16_t kPort = 49100;
constexpr char kRequest[] =
    "GET / HTTP/1.1\r\nHost: 127.0.0.1:49100\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
    "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\n\r\n";

enum class Told { In, Full1013, Unavailable503, Nothing };

std::int64_t NowMs() { return bench::NowNs() / 1'000'000; }

// One try: connects, asks, and reads until a message, a refusal or the end.
// In: the socket is returned open in *fd, a message read.
Told Try(int* fd, int waitMs, const std::atomic<bool>& stop) {
    *fd = -1;
    const int s = testkit::OpenTcpSocket();
    if (s < 0) return Told::Nothing;
    if (!testkit::ConnectLoopback(s, kPort) || !testkit::SendAll(s, kRequest, sizeof kRequest - 1)) {
        close(s);
        return Told::Nothing;
    }
    std::string got;
    char buf[8192];
    const std::int64_t until = NowMs() + waitMs;
    while (!stop.load() && NowMs() < until) {
        pollfd p{s, POLLIN, 0};
        if (poll(&p, 1, 50) <= 0) continue;
        const ssize_t n = recv(s, buf, sizeof buf, 0);
        if (n <= 0) break;
        got.append(buf, static_cast<std::size_t>(n));
        const std::size_t head = got.find("\r\n\r\n");
        if (head == std::string::npos) continue;
        if (got.rfind("HTTP/1.1 503 ", 0) == 0) break;
        if (got.rfind("HTTP/1.1 101 ", 0) != 0) break;
        if (got.size() < head + 5) continue;
        const auto first = static_cast<std::uint8_t>(got[head + 4]);
        if (first == 0x81) {
            *fd = s;
            return Told::In;
        }
        if (first == 0x88) break;
    }
    close(s);
    if (got.rfind("HTTP/1.1 503 ", 0) == 0) return Told::Unavailable503;
    if (got.find(std::string("\x88\x06\x03\xF5", 4) + "full") != std::string::npos) return Told::Full1013;
    return Told::Nothing;
}

struct Storm {
    int programs;
    int holdMs;
    int tricklers;  // beside them: connections that send half a request, reconnecting when ended
};

// Holds one of the plugin's answers under way for as long as it may.
void Trickler(const std::atomic<bool>& stop) {
    char buf[4096];
    while (!stop.load()) {
        const int fd = bench::OpenHalfHandshake(kPort);
        if (fd < 0) continue;
        for (;;) {
            pollfd p{fd, POLLIN, 0};
            if (stop.load() || (poll(&p, 1, 50) > 0 && recv(fd, buf, sizeof buf, 0) <= 0)) break;
        }
        close(fd);
    }
}

// A storm program: never waits between tries; while in, reads its messages
// for holdMs and leaves.
void StormProgram(int holdMs, const std::atomic<bool>& stop, std::atomic<int>& in) {
    char buf[8192];
    while (!stop.load()) {
        int fd = -1;
        if (Try(&fd, 3000, stop) != Told::In) continue;
        in.fetch_add(1);
        const std::int64_t until = NowMs() + holdMs;
        while (!stop.load() && NowMs() < until) {
            pollfd p{fd, POLLIN, 0};
            if (poll(&p, 1, 50) > 0 && recv(fd, buf, sizeof buf, 0) <= 0) break;
        }
        in.fetch_sub(1);
        close(fd);
    }
}

struct Session {
    bool in = false;
    double seconds = 0;  // from the first try to the first message, or to the storm's end
    int tries = 0;
    int told1013 = 0, told503 = 0, toldNothing = 0;
};

// The client that backs off, as docs/clients.md advises.
void BackingOff(const std::atomic<bool>& stop, std::vector<Session>& sessions) {
    while (!stop.load()) {
        Session s;
        const std::int64_t began = NowMs();
        int waitMs = 1000;
        while (!stop.load()) {
            ++s.tries;
            int fd = -1;
            const Told t = Try(&fd, 3000, stop);
            if (t == Told::In) {
                s.in = true;
                close(fd);
                break;
            }
            if (stop.load()) {
                --s.tries;  // cut short, not refused
                break;
            }
            (t == Told::Full1013 ? s.told1013 : t == Told::Unavailable503 ? s.told503 : s.toldNothing)++;
            for (std::int64_t until = NowMs() + waitMs; !stop.load() && NowMs() < until;) {
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            }
            waitMs = std::min(waitMs * 2, 30000);
        }
        s.seconds = static_cast<double>(NowMs() - began) / 1000.0;
        if (s.tries > 0) sessions.push_back(s);
        // The place it held goes to the storm before it comes again as a new
        // client: its own next try must not take it back at once.
        for (std::int64_t until = NowMs() + 3000; !stop.load() && NowMs() < until;) {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    }
}

double Quantile(std::vector<double> v, double q) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    return v[static_cast<std::size_t>(q * static_cast<double>(v.size() - 1) + 0.5)];
}

}  // namespace

int main(int argc, char** argv) {
    const char* file = VANTORRA_PLUGIN_FILE;
    double seconds = 60;
    std::vector<Storm> storms;
    for (int i = 1; i < argc; ++i) {
        if (std::strncmp(argv[i], "--seconds=", 10) == 0) {
            seconds = std::atof(argv[i] + 10);
        } else if (std::strncmp(argv[i], "--storm=", 8) == 0) {
            Storm x{0, 0, 0};
            if (std::sscanf(argv[i] + 8, "%d:%d:%d", &x.programs, &x.holdMs, &x.tricklers) < 2) {
                std::fprintf(stderr, "--storm=PROGRAMS:HOLD_MS[:TRICKLERS]\n");
                return 2;
            }
            storms.push_back(x);
        } else {
            file = argv[i];
        }
    }
    standin::Plugin plugin;
    if (!bench::LoadAndStartPlugin(file, &plugin)) return 1;
    std::printf("| storm | seconds | storm programs in (mean) | backing-off client: sessions in | time to get in: median | max | not in after | tries per session (median) | tries that got in | refused tries told 1013 / 503 / nothing |\n");
    std::printf("|---|---|---|---|---|---|---|---|---|---|\n");
    if (storms.empty()) storms = {{200, 0, 0}, {200, 2000, 0}, {100, 2000, 0}, {200, 2000, 8}};
    for (const Storm storm : storms) {
        std::atomic<bool> stop{false};
        std::atomic<int> in{0};
        std::vector<std::thread> programs;
        for (int i = 0; i < storm.programs; ++i) {
            programs.emplace_back(StormProgram, storm.holdMs, std::cref(stop), std::ref(in));
        }
        for (int i = 0; i < storm.tricklers; ++i) programs.emplace_back(Trickler, std::cref(stop));
        std::vector<Session> sessions;
        std::thread client(BackingOff, std::cref(stop), std::ref(sessions));
        double inSum = 0;
        long frames = 0;
        const std::int64_t end = NowMs() + static_cast<std::int64_t>(seconds * 1000);
        while (NowMs() < end) {
            standin::RunFrame(1.0);
            inSum += in.load();
            ++frames;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        stop.store(true);
        client.join();
        for (std::thread& t : programs) t.join();
        // Until the storm's last connections have ended, so that the next storm starts afresh.
        for (int i = 0; i < 300; ++i) {
            standin::RunFrame(1.0);
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }

        std::vector<double> inTimes, tries;
        double notIn = 0;
        int told1013 = 0, told503 = 0, toldNothing = 0, allTries = 0;
        for (const Session& x : sessions) {
            allTries += x.tries;
            if (x.in) {
                inTimes.push_back(x.seconds);
            } else {
                notIn = std::max(notIn, x.seconds);
            }
            tries.push_back(x.tries);
            told1013 += x.told1013;
            told503 += x.told503;
            toldNothing += x.toldNothing;
        }
        char notInText[32] = "-";
        if (notIn > 0) std::snprintf(notInText, sizeof notInText, "%.1f s", notIn);
        char tricklers[48] = "";
        if (storm.tricklers > 0) std::snprintf(tricklers, sizeof tricklers, ", %d trickling", storm.tricklers);
        std::printf("| %d programs, session %d ms%s | %.0f | %.1f | %zu of %zu | %.1f s | %.1f s | %s | %.0f | %zu of %d | %d / %d / %d |\n",
                    storm.programs, storm.holdMs, tricklers, seconds, frames ? inSum / static_cast<double>(frames) : 0.0,
                    inTimes.size(), sessions.size(), Quantile(inTimes, 0.5), inTimes.empty() ? 0.0 : Quantile(inTimes, 1.0),
                    notInText, Quantile(tries, 0.5), inTimes.size(), allTries, told1013, told503, toldNothing);
        std::fflush(stdout);
    }
    plugin.stop();
    standin::UnloadPlugin(&plugin);
    return 0;
}
