#include "support.h"

#include <arpa/inet.h>
#include <dirent.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/epoll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>

#include "standin.h"
#include "telemetry/sample.h"

namespace bench {

void RaiseDescriptorLimit() {
    rlimit r{};
    if (getrlimit(RLIMIT_NOFILE, &r) == 0 && r.rlim_cur < r.rlim_max) {
        r.rlim_cur = r.rlim_max;
        setrlimit(RLIMIT_NOFILE, &r);
    }
}

long ResidentKiB() {
    FILE* f = std::fopen("/proc/self/status", "r");
    if (f == nullptr) return -1;
    char line[256];
    long kib = -1;
    while (std::fgets(line, sizeof line, f) != nullptr) {
        if (std::sscanf(line, "VmRSS: %ld kB", &kib) == 1) break;
    }
    std::fclose(f);
    return kib;
}

namespace {

int CountEntries(const char* dir) {
    DIR* d = opendir(dir);
    if (d == nullptr) return -1;
    int n = 0;
    while (dirent* e = readdir(d)) {
        if (e->d_name[0] != '.') ++n;
    }
    closedir(d);
    return n - (std::strcmp(dir, "/proc/self/fd") == 0 ? 1 : 0);  // opendir's own
}

bool SendAll(int fd, const char* p, std::size_t n) {
    while (n > 0) {
        const ssize_t k = send(fd, p, n, MSG_NOSIGNAL);
        if (k <= 0) return false;
        p += k;
        n -= static_cast<std::size_t>(k);
    }
    return true;
}

int Connect(std::uint16_t port) {
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        close(fd);
        return -1;
    }
    const int one = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    return fd;
}

constexpr char kRequestHead[] =
    "GET / HTTP/1.1\r\nHost: 127.0.0.1\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n";
constexpr char kRequestTail[] =
    "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\n\r\n";

}  // namespace

int ThreadCount() { return CountEntries("/proc/self/task"); }
int DescriptorCount() { return CountEntries("/proc/self/fd"); }

std::int64_t NowNs() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

int OpenClient(std::uint16_t port) {
    const int fd = Connect(port);
    if (fd < 0) return -1;
    std::string request = std::string(kRequestHead) + kRequestTail;
    if (!SendAll(fd, request.data(), request.size())) {
        close(fd);
        return -1;
    }
    // Take exactly the response off the socket: a frame may follow it at once.
    char buf[512];
    std::size_t have = 0;
    for (;;) {
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, 5000) != 1) break;
        const ssize_t k = recv(fd, buf, sizeof buf, MSG_PEEK);
        if (k <= 0) break;
        const void* end = memmem(buf, static_cast<std::size_t>(k), "\r\n\r\n", 4);
        if (end != nullptr) {
            const std::size_t len =
                static_cast<std::size_t>(static_cast<const char*>(end) - buf) + 4;
            if (recv(fd, buf, len, 0) != static_cast<ssize_t>(len)) break;
            if (std::strncmp(buf, "HTTP/1.1 101 ", 13) != 0) break;
            return fd;
        }
        if (static_cast<std::size_t>(k) == have || static_cast<std::size_t>(k) == sizeof buf) break;
        have = static_cast<std::size_t>(k);
    }
    close(fd);
    return -1;
}

int OpenHalfHandshake(std::uint16_t port) {
    const int fd = Connect(port);
    if (fd < 0) return -1;
    if (!SendAll(fd, kRequestHead, sizeof kRequestHead - 1)) {
        close(fd);
        return -1;
    }
    return fd;
}

void NonBlocking(int fd) { fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK); }
void CloseSocket(int fd) {
    if (fd >= 0) close(fd);
}

int FrameCounter::Feed(const char* data, std::size_t n) {
    pending_.append(data, n);
    int whole = 0;
    std::size_t at = 0;
    for (;;) {
        const std::size_t left = pending_.size() - at;
        if (left < 2) break;
        const auto* h = reinterpret_cast<const unsigned char*>(pending_.data() + at);
        if ((h[1] & 0x80) != 0) {
            broken = true;
            break;
        }
        std::uint64_t len = h[1] & 0x7F;
        std::size_t head = 2;
        if (len == 126) {
            if (left < 4) break;
            len = (std::uint64_t{h[2]} << 8) | h[3];
            head = 4;
        } else if (len == 127) {
            if (left < 10) break;
            len = 0;
            for (int i = 0; i < 8; ++i) len = (len << 8) | h[2 + i];
            head = 10;
        }
        if (len > (1u << 24)) {
            broken = true;
            break;
        }
        if (left < head + len) break;
        if (keepText && h[0] == 0x81) lastText.assign(pending_, at + head, static_cast<std::size_t>(len));
        ++messages;
        ++whole;
        at += head + static_cast<std::size_t>(len);
    }
    pending_.erase(0, at);
    return whole;
}

Drain::Drain(const std::vector<int>& fds, int threads) {
    if (threads < 1) threads = 1;
    for (int i = 0; i < threads; ++i) epolls_.push_back(epoll_create1(EPOLL_CLOEXEC));
    for (std::size_t i = 0; i < fds.size(); ++i) {
        NonBlocking(fds[i]);
        epoll_event ev{};
        ev.events = EPOLLIN;
        ev.data.fd = fds[i];
        epoll_ctl(epolls_[i % epolls_.size()], EPOLL_CTL_ADD, fds[i], &ev);
    }
    for (int ep : epolls_) {
        threads_.emplace_back([this, ep] {
            epoll_event events[64];
            // On the heap: a thread_local array would be zeroed into every
            // thread's TLS block, the server's included, and counted as theirs.
            std::vector<char> buf(1 << 16);
            while (!stop_.load(std::memory_order_relaxed)) {
                const int n = epoll_wait(ep, events, 64, 20);
                for (int i = 0; i < n; ++i) {
                    for (;;) {
                        const ssize_t k = recv(events[i].data.fd, buf.data(), buf.size(), 0);
                        if (k <= 0) {
                            // An orderly close or an error: stop watching it.
                            if (k == 0 || (errno != EAGAIN && errno != EWOULDBLOCK))
                                epoll_ctl(ep, EPOLL_CTL_DEL, events[i].data.fd, nullptr);
                            break;
                        }
                        bytes_.fetch_add(static_cast<std::uint64_t>(k), std::memory_order_acq_rel);
                    }
                }
            }
        });
    }
}

Drain::~Drain() {
    stop_.store(true);
    for (auto& t : threads_) t.join();
    for (int ep : epolls_) close(ep);
}

bool Drain::WaitFor(std::uint64_t total, int timeoutMs) const {
    const std::int64_t deadline = NowNs() + std::int64_t{timeoutMs} * 1000000;
    while (Bytes() < total) {
        if (NowNs() > deadline) return false;
        std::this_thread::yield();
    }
    return true;
}

vantorra::TelemetrySample RealisticSample() {
    vantorra::TelemetrySample s;
    s.aircraft_icao = "B738";
    s.aircraft_tail = "D-ADEM";
    s.aircraft_title = "Demo 737 \"Classic\"";
    s.aircraft_author = "Demo Works";
    s.livery_path = "Liveries\\Demo Blue\\";
    s.lat = 47.4621f;
    s.lon = 8.5342f;
    s.alt_ft = 5280.3f;
    s.alt_agl_ft = 3892.7f;
    s.heading = 282.4f;
    s.track_deg = 279.8f;
    s.speed_kts = 180.2f;
    s.ias_kts = 180.2f;
    s.tas_kts = 196.9f;
    s.gs_kts = 201.35f;
    s.mach = 0.3021f;
    s.vs_fpm = 1250.0f;
    s.pitch_deg = 7.5f;
    s.roll_deg = -3.14f;
    s.on_ground = false;
    s.engines_running = true;
    s.gear_down = false;
    s.flaps_pct = 5.0f;
    s.spoilers_pct = 0.0f;
    s.parking_brake = false;
    s.reverse_thrust = false;
    s.engine_n1_pct = 88.25f;
    s.fuel_flow_kgh = 2405.5f;
    s.gross_weight_kg = 68250.0f;
    s.fuel_weight_kg = 9800.0f;
    s.payload_kg = 14350.0f;
    s.empty_weight_kg = 44100.0f;
    s.com1_active_mhz = 118.1f;
    s.com1_standby_mhz = 121.8f;
    s.com2_active_mhz = 121.5f;
    s.com2_standby_mhz = 122.8f;
    s.transponder = 4721;
    s.slew_mode = false;
    s.sim_rate = 1.0f;
    s.sim_paused = false;
    return s;
}

void PublishClimbingAirliner() {
    using namespace standin;
    ResetDatarefs();
    PublishXPlane12Datarefs();
    SetBytes("sim/aircraft/view/acf_ICAO", "B738");
    SetBytes("sim/aircraft/view/acf_tailnum", "D-ADEM");
    SetBytes("sim/aircraft/view/acf_descrip", "Boeing 737-800 \"Classic\" demo");
    SetBytes("sim/aircraft/view/acf_author", "Demo Works");
    SetBytes("sim/aircraft/view/acf_livery_path",
             "Aircraft/Laminar Research/Boeing 737-800/liveries/Demo Blue/");
    SetDouble("sim/flightmodel/position/latitude", 47.4621);
    SetDouble("sim/flightmodel/position/longitude", 8.5342);
    SetDouble("sim/flightmodel/position/elevation", 1609.4);
    SetFloat("sim/flightmodel/position/y_agl", 1186.5f);
    SetFloat("sim/flightmodel/position/psi", 282.4f);
    SetFloat("sim/flightmodel/position/hpath", 279.8f);
    SetFloat("sim/flightmodel/position/indicated_airspeed", 180.2f);
    SetFloat("sim/flightmodel/position/true_airspeed", 101.3f);
    SetFloat("sim/flightmodel/position/groundspeed", 103.6f);
    SetFloat("sim/flightmodel/position/Mach_number", 0.3021f);
    SetFloat("sim/flightmodel/position/vh_ind_fpm", 1250.0f);
    SetFloat("sim/flightmodel/position/theta", 7.5f);
    SetFloat("sim/flightmodel/position/phi", -3.14f);
    SetInt("sim/flightmodel/failures/onground_any", 0);
    SetIntArray("sim/flightmodel/engine/ENGN_running", {1, 1});
    SetInt("sim/time/paused", 0);
    SetInt("sim/time/sim_speed", 1);
    SetFloatArray("sim/flightmodel2/gear/deploy_ratio", {0.0f, 0.0f, 0.0f});
    SetFloat("sim/flightmodel2/controls/flap_system_deploy_ratio", 0.05f);
    SetFloat("sim/flightmodel2/controls/spoiler_ratio", 0.0f);
    SetFloat("sim/flightmodel/controls/parkbrake", 0.0f);
    SetFloatArray("sim/flightmodel2/engines/N1_percent", {88.2f, 88.3f});
    SetFloatArray("sim/cockpit2/engine/indicators/fuel_flow_kg_sec", {0.334f, 0.334f});
    SetFloat("sim/flightmodel/weight/m_total", 68250.0f);
    SetFloat("sim/flightmodel/weight/m_fuel_total", 9800.0f);
    SetFloat("sim/flightmodel/weight/m_fixed", 44100.0f);
    SetFloatArray("sim/cockpit2/engine/actuators/throttle_ratio", {0.92f, 0.92f});
    SetInt("sim/cockpit/radios/com1_freq_hz", 11810);
    SetInt("sim/cockpit/radios/com1_stdby_freq_hz", 12180);
    SetInt("sim/cockpit/radios/com2_freq_hz", 12150);
    SetInt("sim/cockpit/radios/com2_stdby_freq_hz", 12280);
    SetInt("sim/cockpit/radios/transponder_code", 4721);
    SetIntArray("sim/operation/override/override_planepath", {0});
}

double Figures::Counter(const std::string& name, double fallback) const {
    for (const auto& c : counters) {
        if (c.first == name) return c.second;
    }
    return fallback;
}

}  // namespace bench
