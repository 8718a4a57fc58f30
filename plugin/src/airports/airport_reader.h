// The thread that reads the simulator's airport files. Started on the host's
// thread at plugin start; it reads the files in the simulator's order in
// chunks, builds the index and publishes it with one atomic store. The host's
// thread only loads that pointer: it never waits for the reader. The reader
// never calls the host: what it has to say waits in its lines until the
// host's thread writes them.
#pragma once

#include <atomic>
#include <cstddef>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "airports/airport_index.h"

namespace vantorra {

// Bytes read at a time; the stop flag is looked at between two.
constexpr std::size_t kAirportChunkBytes = 64 * 1024;
// Log lines the reader keeps; past them a count says how many more files had faults.
constexpr std::size_t kAirportLogLines = 32;

class AirportReader {
public:
    AirportReader() = default;
    AirportReader(const AirportReader&) = delete;
    AirportReader& operator=(const AirportReader&) = delete;
    ~AirportReader() { Stop(); }

    // Starts the thread on the X-Plane folder (with its trailing separator).
    // False when it cannot be started; then Lines() says so.
    bool Start(const std::string& folder);
    // The index once the files are read, else null. Any thread.
    const AirportIndex* Index() const { return published_.load(std::memory_order_acquire); }
    // True once the thread has published: Index() and Lines() are final.
    bool Finished() const { return finished_.load(std::memory_order_acquire); }
    // Sets the stop flag and waits for the thread, which ends within a
    // chunk, then frees the index. Its lines stay for Lines().
    void Stop();
    // The log lines (each ending in a line feed): only after Finished() or
    // Stop(), when the thread no longer writes them.
    const std::vector<std::string>& Lines() const { return lines_; }
    // Chunks read so far, for a test that stops the reader mid-file.
    unsigned long ChunksRead() const { return chunks_.load(std::memory_order_relaxed); }

private:
    void Run();

    std::string folder_;
    std::thread thread_;
    std::atomic<bool> stop_{false};
    std::atomic<bool> finished_{false};
    std::atomic<const AirportIndex*> published_{nullptr};
    std::atomic<unsigned long> chunks_{0};
    std::unique_ptr<AirportIndex> index_;
    std::vector<std::string> lines_;
};

// The plugin's reader, on the host's thread. StartAirports turns on native
// paths, asks the host for its folder and starts the reader; nothing is read
// when the host gives none.
void StartAirports();
// The index, or null while it is not ready (or there is none).
const AirportIndex* ReadyAirportIndex();
// Each tick: the reader's lines, once, when it has finished.
void LogAirports();
// At stop: ends the reader, frees the index, writes the lines not yet written.
void StopAirports();

}  // namespace vantorra
