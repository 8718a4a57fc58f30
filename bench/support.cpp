/*
 * Shared groundwork for the benchmarks: it connects loopback clients to the plugin's server,
 * counts what the server sends, reads the clock and the process's memory, and brings the plugin up
 * over a fixed flight state. A client socket starts blocking while its handshake is read; handing
 * it to a Drain makes it non-blocking and leaves the reading to epoll threads, which add to one
 * shared byte count that WaitFor polls. Drain and the connect helpers don't take over the caller's
 * sockets, so whoever opened one closes it. Starting the plugin publishes the flight state before
 * the library is loaded.
 */
#include "support.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/epoll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>

#include "standin.h"
#include "support/loopback.h"
#include "support/process.h"

namespace bench {

// Returns -1 when the status file can't be opened or holds no VmRSS line.
long ResidentKiB() {
    FILE* f = std::fopen("/proc/self/status", "r");
    if (f == nullptr) return -1;
    char line[256];
    long kib = -1;
    while (std::fgets(line, sizeof line, f) != nullptr) {
        // The blank in the format matches any run of tabs and spaces, so a padded "VmRSS:    5120
        // kB" gives 5120.
        if (std::sscanf(line, "VmRSS: %ld kB", &kib) == 1) break;
    }
    std::fclose(f);
    return kib;
}

namespace {

using testkit::SendAll;

int Connect(std::uint16_t port) {
    const int fd = testkit::OpenTcpSocket();
    if (fd < 0) return -1;
    if (!testkit::ConnectLoopback(fd, port)) {
        close(fd);
        return -1;
    }
    return fd;
}

// Ends after a whole header line but without the blank line that closes a request: sent alone it
// leaves the server waiting for more, and with the tail it is a complete upgrade request.
constexpr char kRequestHead[] =
    "GET / HTTP/1.1\r\nHost: 127.0.0.1\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n";
constexpr char kRequestTail[] =
    "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\n\r\n";

}  // namespace


// Steady, so setting the wall clock can't bend a measured span. The starting point is arbitrary:
// only differences between two readings mean anything.
std::int64_t NowNs() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// Returns a connected socket whose upgrade was answered with 101, or -1 with the socket already
// closed. Frames behind the response are still unread.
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
        // Peeking leaves the bytes queued, so the length of the response is known before anything
        // is consumed.
        const ssize_t k = recv(fd, buf, sizeof buf, MSG_PEEK);
        if (k <= 0) break;
        const void* end = memmem(buf, static_cast<std::size_t>(k), "\r\n\r\n", 4);
        if (end != nullptr) {
            const std::size_t len =
                static_cast<std::size_t>(static_cast<const char*>(end) - buf) + 4;
            // With 200 bytes queued and a response of 129, this takes 129 and leaves the 71 of the
            // first frame to the next reader.
            if (recv(fd, buf, len, 0) != static_cast<ssize_t>(len)) break;
            if (std::strncmp(buf, "HTTP/1.1 101 ", 13) != 0) break;
            return fd;
        }
        // Unread bytes make poll return at once, so a peek that shows no more than the last one
        // ends the try instead of spinning. A full buffer without the blank line ends it too,
        // since further peeks would show the same 512 bytes.
        if (static_cast<std::size_t>(k) == have || static_cast<std::size_t>(k) == sizeof buf) break;
        have = static_cast<std::size_t>(k);
    }
    close(fd);
    return -1;
}

// The caller gets the socket as soon as the partial request is sent; no answer is awaited. The -1
// on the size keeps the string's closing NUL off the wire.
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

// Returns the messages completed by this call alone, while messages keeps the running total. Data
// may be cut anywhere: a call that completes no frame returns 0, and the reader carries the part
// over to the next.
int FrameCounter::Feed(const char* data, std::size_t n) {
    reader_.Append(data, n);
    int whole = 0;
    std::uint8_t firstByte = 0;
    std::string_view payload;
    while (reader_.Next(&firstByte, &payload)) {
        // 0x81 is a final frame with the text opcode, so only unfragmented text is kept, and a
        // later one replaces it.
        if (keepText && firstByte == 0x81) lastText.assign(payload.data(), payload.size());
        ++messages;
        ++whole;
    }
    broken = reader_.broken();
    return whole;
}

// Sockets are dealt out in turn: with five sockets and two threads, the first thread reads numbers
// 0, 2 and 4, the second 1 and 3. Each socket thus has one reader.
Drain::Drain(const std::vector<int>& fds, int threads) {
    if (threads < 1) threads = 1;
    for (int i = 0; i < threads; ++i) epolls_.push_back(epoll_create1(EPOLL_CLOEXEC));
    for (std::size_t i = 0; i < fds.size(); ++i) {
        // The threads read until recv would block; on a blocking socket that last recv would hold
        // up the thread's other sockets and the stop.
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
                // The 20 ms limit lets an idle thread notice stop_, which nothing else wakes it
                // for.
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

// The join comes before the closes, so no thread waits on a closed epoll descriptor.
Drain::~Drain() {
    stop_.store(true);
    for (auto& t : threads_) t.join();
    for (int ep : epolls_) close(ep);
}

// The total counts from the Drain's construction, not from this call: to wait for 500 more bytes,
// pass the count so far plus 500.
bool Drain::WaitFor(std::uint64_t total, int timeoutMs) const {
    // Widened before multiplying: 3000 ms is 3,000,000,000 ns, too large for a 32-bit int.
    const std::int64_t deadline = NowNs() + std::int64_t{timeoutMs} * 1000000;
    while (Bytes() < total) {
        if (NowNs() > deadline) return false;
        std::this_thread::yield();
    }
    return true;
}

void PublishClimbingAirliner() {
    using namespace standin;
    // The reset comes first, so values left by an earlier benchmark don't mix with these.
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
    // Indicated airspeed is in knots, true airspeed and groundspeed in metres per second: 101.3
    // m/s is about 197 knots, which fits 180 indicated in a climb.
    SetFloat("sim/flightmodel/position/indicated_airspeed", 180.2f);
    SetFloat("sim/flightmodel/position/true_airspeed", 101.3f);
    SetFloat("sim/flightmodel/position/groundspeed", 103.6f);
    SetFloat("sim/flightmodel/misc/machno", 0.3021f);
    SetFloat("sim/flightmodel/position/vh_ind_fpm", 1250.0f);
    SetFloat("sim/flightmodel/position/theta", 7.5f);
    SetFloat("sim/flightmodel/position/phi", -3.14f);
    SetInt("sim/flightmodel/failures/onground_any", 0);
    SetIntArray("sim/flightmodel/engine/ENGN_running", {1, 1});
    SetInt("sim/time/paused", 0);
    SetInt("sim/time/sim_speed", 1);
    SetFloatArray("sim/flightmodel2/gear/deploy_ratio", {0.0f, 0.0f, 0.0f});
    SetFloat("sim/flightmodel2/controls/flap_handle_deploy_ratio", 0.05f);
    SetFloat("sim/flightmodel2/controls/speedbrake_ratio", 0.0f);
    SetFloat("sim/flightmodel/controls/parkbrake", 0.0f);
    SetFloatArray("sim/flightmodel2/engines/N1_percent", {88.2f, 88.3f});
    SetFloatArray("sim/cockpit2/engine/indicators/fuel_flow_kg_sec", {0.334f, 0.334f});
    SetFloat("sim/flightmodel/weight/m_total", 68250.0f);
    SetFloat("sim/flightmodel/weight/m_fuel_total", 9800.0f);
    SetFloat("sim/flightmodel/weight/m_fixed", 14350.0f);  // the payload
    SetFloatArray("sim/cockpit2/engine/actuators/throttle_jet_rev_ratio", {0.92f, 0.92f});
    // In kHz: 118100 is 118.100 MHz.
    SetInt("sim/cockpit2/radios/actuators/com1_frequency_hz_833", 118100);
    SetInt("sim/cockpit2/radios/actuators/com1_standby_frequency_hz_833", 121800);
    SetInt("sim/cockpit2/radios/actuators/com2_frequency_hz_833", 121500);
    SetInt("sim/cockpit2/radios/actuators/com2_standby_frequency_hz_833", 122800);
    SetInt("sim/cockpit/radios/transponder_code", 4721);
    SetIntArray("sim/operation/override/override_planepath", {0});
}

// A linear search in which the first entry of that name wins; the fallback stands in for a missing
// counter.
double Figures::Counter(const std::string& name, double fallback) const {
    for (const auto& c : counters) {
        if (c.first == name) return c.second;
    }
    return fallback;
}

// On true the plugin is running, and the caller has to stop it and then unload it. On false the
// reason has gone to stderr.
bool LoadAndStartPlugin(const char* file, standin::Plugin* plugin) {
    RaiseDescriptorLimit();
    PublishClimbingAirliner();
    standin::SetLogEcho(false);
    std::string error;
    if (!standin::LoadPlugin(file, plugin, &error)) {
        std::fprintf(stderr, "cannot load %s: %s\n", file, error.c_str());
        return false;
    }
    char n[256], s[256], d[256];
    if (plugin->start(n, s, d) != 1) {
        std::fprintf(stderr, "XPluginStart failed (is port 49100 taken?)\n");
        return false;
    }
    return true;
}

}  // namespace bench
