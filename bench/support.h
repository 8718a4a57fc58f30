// What the benchmarks share: process figures read from /proc, a WebSocket
// client small enough to run a thousand of in one process, and the summary that
// turns the measured pairs into the ratios the plugin is held to.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "support/demo_sample.h"
#include "support/frames.h"
#include "support/process.h"

namespace standin {
struct Plugin;
}

namespace bench {

// ---- The process ------------------------------------------------------------

using testkit::DescriptorCount;
using testkit::RaiseDescriptorLimit;
using testkit::ThreadCount;
long ResidentKiB();  // VmRSS of /proc/self/status, -1 when unreadable

// Nanoseconds on the steady clock.
std::int64_t NowNs();

// ---- A loopback WebSocket client --------------------------------------------

// Connects to 127.0.0.1:port and completes the opening handshake; -1 on any
// failure. The socket is left blocking; NonBlocking() changes that.
int OpenClient(std::uint16_t port);
// Connects and sends only the first line of a request, so the server holds the
// connection in its handshake. -1 on failure.
int OpenHalfHandshake(std::uint16_t port);
void NonBlocking(int fd);
void CloseSocket(int fd);

// Incremental reader of the server's unmasked frames; counts whole messages
// and keeps the last text payload when asked to.
struct FrameCounter {
    std::uint64_t messages = 0;
    bool keepText = false;
    std::string lastText;
    bool broken = false;  // a frame this server never sends (masked, reserved bits, oversized)

    // Returns how many whole messages ended in these bytes.
    int Feed(const char* data, std::size_t n);

private:
    testkit::ServerFrameReader reader_{1u << 24};
};

// Reads every client socket given to it from a few threads and counts the
// bytes, so that benchmark sends find empty buffers and nobody stalls.
class Drain {
public:
    explicit Drain(const std::vector<int>& fds, int threads = 4);
    ~Drain();
    std::uint64_t Bytes() const { return bytes_.load(std::memory_order_acquire); }
    // Waits until at least `total` bytes have arrived; false after timeoutMs.
    bool WaitFor(std::uint64_t total, int timeoutMs) const;

private:
    std::atomic<std::uint64_t> bytes_{0};
    std::atomic<bool> stop_{false};
    std::vector<int> epolls_;
    std::vector<std::thread> threads_;
    int wake_ = -1;
};

// ---- The sample every encoder benchmark writes -------------------------------

// The telemetry tests' sample of the known message, 843 bytes: realistic
// texts, with a quotation mark and backslashes to escape.
using testkit::DemoSample;
using testkit::kDemoMessageBytes;

// Publishes the X-Plane 12 datarefs in the stand-in and sets them to an
// airliner in climb, so that sampling and ticks read real values.
void PublishClimbingAirliner();

// What the flood and storm programs begin with: as many descriptors as the
// system allows, the airliner published, the stand-in's log quiet, the
// plugin file loaded and started. False, with the reason on stderr, when the
// file does not load or does not start (port 49100 taken).
bool LoadAndStartPlugin(const char* file, standin::Plugin* plugin);

// ---- Summary ----------------------------------------------------------------

// The figures of one benchmark after the run: its time per iteration in
// nanoseconds and its counters, the median when repetitions were asked for.
struct Figures {
    bool found = false;
    bool failed = false;
    std::string error;
    double ns = 0;
    std::vector<std::pair<std::string, double>> counters;
    double Counter(const std::string& name, double fallback = -1) const;
};

}  // namespace bench
