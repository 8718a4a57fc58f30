// Runs every benchmark, then turns the pairs measured side by side into the
// ratios the plugin is held to, and prints them as one Markdown table. A ratio
// from one run is what holds on a shared, noisy machine; the absolute figures
// are shown beside it for scale only.
//
//   vantorra_bench [--summary_out=FILE.md] [--summary_json=FILE.json] [benchmark flags]
#include <benchmark/benchmark.h>
#include <sched.h>
#include <sys/utsname.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "support.h"

namespace bench {
void RegisterMemoryBenchmark();
void RegisterEncodeBenchmarks();
void RegisterTickBenchmarks();
void RegisterTouchdownBenchmarks();
void RegisterServerBenchmarks();
void RegisterStopBenchmark();
void RegisterTickWaitsBenchmark();
void RegisterProfileBenchmarks();
void RegisterAirportBenchmarks();

namespace {

double ToNs(double v, benchmark::TimeUnit unit) {
    switch (unit) {
        case benchmark::kNanosecond: return v;
        case benchmark::kMicrosecond: return v * 1e3;
        case benchmark::kMillisecond: return v * 1e6;
        case benchmark::kSecond: return v * 1e9;
    }
    return v;
}

// Shows the usual console output and keeps every result for the summary.
class Capture : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& r : runs) {
            const std::string name = r.run_name.function_name;
            if (r.run_type == Run::RT_Aggregate && r.aggregate_name != "median") continue;
            Figures f;
            f.found = true;
            f.failed = r.error_occurred;
            f.error = r.error_message;
            f.ns = ToNs(r.GetAdjustedRealTime(), r.time_unit);
            for (const auto& c : r.counters) f.counters.emplace_back(c.first, c.second.value);
            // A median, once there is one, stands for all repetitions.
            if (r.run_type == Run::RT_Aggregate || !HasMedian(name) || f.failed) {
                if (r.run_type == Run::RT_Aggregate) medians_[name] = true;
                results_[name] = f;
            }
        }
        ConsoleReporter::ReportRuns(runs);
    }
    Figures Get(const std::string& name) const {
        auto it = results_.find(name);
        return it == results_.end() ? Figures{} : it->second;
    }

private:
    bool HasMedian(const std::string& name) const { return medians_.count(name) != 0; }
    std::map<std::string, Figures> results_;
    std::map<std::string, bool> medians_;
};

std::string Fixed(double v, int decimals) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.*f", decimals, v);
    return buf;
}

std::string Time(double ns) {
    if (ns >= 1e6) return Fixed(ns / 1e6, 2) + " ms";
    if (ns >= 1e4) return Fixed(ns / 1e3, 1) + " µs";
    if (ns >= 1e3) return Fixed(ns / 1e3, 2) + " µs";
    return Fixed(ns, 1) + " ns";
}

struct Row {
    std::string what, measured, against, ratio, target, met;
};

std::string Machine() {
    std::string model = "unknown CPU";
    std::ifstream info("/proc/cpuinfo");
    for (std::string line; std::getline(info, line);) {
        if (line.rfind("model name", 0) == 0) {
            const auto colon = line.find(':');
            if (colon != std::string::npos) model = line.substr(colon + 2);
            break;
        }
    }
    cpu_set_t set;
    CPU_ZERO(&set);
    const int cpus = sched_getaffinity(0, sizeof set, &set) == 0 ? CPU_COUNT(&set) : -1;
    utsname u{};
    uname(&u);
    return model + ", " + std::to_string(cpus) + " CPUs (nproc), " + u.sysname + " " + u.release;
}

std::vector<Row> Summarise(const Capture& c) {
    std::vector<Row> rows;
    const auto failed = [&](const std::string& what, const Figures& f) {
        rows.push_back({what, f.found ? "failed: " + f.error : "not run", "", "", "", "no"});
    };

    const Figures enc = c.Get("Encode/EncodeTelemetryJson");
    const Figures fmt = c.Get("Encode/fmt_format_to");
    const Figures snp = c.Get("Encode/snprintf");
    if (!enc.found || enc.failed) {
        failed("`EncodeTelemetryJson`, 843-byte message", enc);
    } else {
        if (fmt.found && !fmt.failed) {
            const double r = enc.ns / fmt.ns;
            rows.push_back({"`EncodeTelemetryJson`, 843-byte message", Time(enc.ns),
                            "{fmt} `format_to`: " + Time(fmt.ns), Fixed(r, 2) + "×", "≤ 1×",
                            r <= 1.0 ? "yes" : "no"});
        } else {
            failed("{fmt} peer (libfmt-dev missing at build?)", fmt);
        }
        if (snp.found && !snp.failed) {
            const double speedup = snp.ns / enc.ns;
            rows.push_back({"`EncodeTelemetryJson`, 843-byte message", Time(enc.ns),
                            "`snprintf(\"%.*f\")`: " + Time(snp.ns),
                            Fixed(enc.ns / snp.ns, 2) + "× (" + Fixed(speedup, 1) + "× faster)",
                            "≥ 3× faster", speedup >= 3.0 ? "yes" : "no"});
        } else {
            failed("snprintf peer", snp);
        }
    }

    const Figures sample = c.Get("Sample/SampleTelemetry");
    if (!sample.found || sample.failed) failed("`SampleTelemetry` through the stand-in", sample);
    else
        rows.push_back({"`SampleTelemetry` through the stand-in", Time(sample.ns) + " per sample",
                        Fixed(sample.Counter("host_reads_per_sample"), 0) + " host reads each", "",
                        "report", "–"});

    // The extended tick's sampling and encoding beside the classic one's:
    // what an extended client costs the host's thread per message.
    const Figures classicWork = c.Get("TickWork/classic");
    const Figures extendedWork = c.Get("TickWork/extended");
    const char* workRow = "extended tick's sampling + encoding (touchdown, operations and flight record)";
    if (!classicWork.found || classicWork.failed || !extendedWork.found || extendedWork.failed) {
        failed(workRow, classicWork.failed || !classicWork.found ? classicWork : extendedWork);
    } else {
        rows.push_back({workRow,
                        Time(extendedWork.ns) + ", " + Fixed(extendedWork.Counter("host_reads_per_tick"), 0) +
                            " host reads, " + Fixed(extendedWork.Counter("message_bytes"), 0) + " bytes",
                        "classic tick's: " + Time(classicWork.ns) + ", " +
                            Fixed(classicWork.Counter("host_reads_per_tick"), 0) + " host reads, " +
                            Fixed(classicWork.Counter("message_bytes"), 0) + " bytes",
                        Fixed(extendedWork.ns / classicWork.ns, 2) + "×", "report", "–"});
    }

    const Figures idle = c.Get("Tick/idle_OnFlightLoop");
    const Figures mutex = c.Get("Tick/mutex_lock_unlock");
    if (!idle.found || idle.failed || !mutex.found || mutex.failed) {
        failed("idle tick (`OnFlightLoop`, no client)", idle.failed || !idle.found ? idle : mutex);
    } else {
        const double r = idle.ns / mutex.ns;
        rows.push_back({"idle tick (`OnFlightLoop`, no client)", Time(idle.ns),
                        "uncontended mutex lock+unlock: " + Time(mutex.ns), Fixed(r, 2) + "×",
                        "≤ 2×", r <= 2.0 ? "yes" : "no"});
    }

    // The watcher runs on every frame the simulator draws. The frame in the
    // air is what each frame of a flight costs, and is held against the same
    // free lock as the idle tick; the dearest frames (armed below 50 ft, the
    // attitude read too, for the last seconds of an approach; the contact's
    // fit, once a landing) are shown beside it.
    const struct {
        const char* name;
        const char* what;
        bool held;
    } watcherFrames[] = {
        {"Touchdown/frame_in_the_air", "touchdown watcher, a frame in the air", true},
        {"Touchdown/frame_in_the_flare", "touchdown watcher, its dearest frame (armed, below 50 ft)", false},
        {"Touchdown/contact_frame", "touchdown watcher, the contact's frame (the fit, once a landing)", false},
    };
    for (const auto& w : watcherFrames) {
        const Figures frame = c.Get(w.name);
        if (!frame.found || frame.failed || !mutex.found || mutex.failed) {
            failed(w.what, frame.failed || !frame.found ? frame : mutex);
            continue;
        }
        const double r = frame.ns / mutex.ns;
        rows.push_back({w.what,
                        Time(frame.ns) + ", " + Fixed(frame.Counter("host_reads_per_frame"), 0) + " host reads",
                        "uncontended mutex lock+unlock: " + Time(mutex.ns), Fixed(r, 2) + "×",
                        w.held ? "≤ 3×" : "report", w.held ? (r <= 3.0 ? "yes" : "no") : "–"});
    }

    // The whole work of a frame, the watcher's and the flight record's, as
    // the host calls both on every frame: held to 30 free locks in the air
    // and on the ground; the dearest (armed below 50 ft) shown beside them.
    const struct {
        const char* name;
        const char* what;
        bool held;
    } wholeFrames[] = {
        {"WholeFrame/in_the_air", "a frame's whole work (watcher and flight record), in the air", true},
        {"WholeFrame/on_the_ground", "a frame's whole work (watcher and flight record), taxiing", true},
        {"WholeFrame/in_the_flare", "a frame's whole work (watcher and flight record), armed below 50 ft", false},
    };
    for (const auto& w : wholeFrames) {
        const Figures frame = c.Get(w.name);
        if (!frame.found || frame.failed || !mutex.found || mutex.failed) {
            failed(w.what, frame.failed || !frame.found ? frame : mutex);
            continue;
        }
        const double r = frame.ns / mutex.ns;
        rows.push_back({w.what,
                        Time(frame.ns) + ", " + Fixed(frame.Counter("host_reads_per_frame"), 0) + " host reads",
                        "uncontended mutex lock+unlock: " + Time(mutex.ns), Fixed(r, 2) + "×",
                        w.held ? "≤ 30×" : "report", w.held ? (r <= 30.0 ? "yes" : "no") : "–"});
    }

    for (int n : {1, 10, 100, 1000}) {
        const std::string what = "`Broadcast` to " + std::to_string(n) + " client" + (n > 1 ? "s" : "");
        const Figures b = c.Get("Broadcast/clients:" + std::to_string(n));
        if (!b.found || b.failed) {
            failed(what, b);
            continue;
        }
        const double r = b.Counter("ratio");
        rows.push_back({what, Time(b.Counter("broadcast_us") * 1e3),
                        "bare non-blocking `send` loop: " + Time(b.Counter("bare_send_us") * 1e3),
                        Fixed(r, 3) + "×", "≤ 1.2×", r > 0 && r <= 1.2 ? "yes" : "no"});
    }

    const Figures lat = c.Get("Latency/tick_to_receipt_10_clients");
    if (!lat.found || lat.failed) failed("tick start to receipt, 10 clients", lat);
    else {
        const double p99 = lat.Counter("p99_us"), bare = lat.Counter("bare_p99_us");
        const double ratio = bare > 0 ? p99 / bare : 0;
        rows.push_back({"tick start to a client's receipt of the whole message, 10 clients",
                        "p99 " + Time(p99 * 1e3) + " (p50 " + Time(lat.Counter("p50_us") * 1e3) + ", max " +
                            Time(lat.Counter("max_us") * 1e3) + ", " + Fixed(lat.Counter("samples"), 0) +
                            " receipts)",
                        "bare blocking `send` of the same " + Fixed(lat.Counter("frame_bytes"), 0) +
                            "-byte frame to the same sockets: p99 " + Time(bare * 1e3) + " (p50 " +
                            Time(lat.Counter("bare_p50_us") * 1e3) + ")",
                        Fixed(ratio, 2) + "×", "p99 ≤ 1.5×", bare > 0 && ratio <= 1.5 ? "yes" : "no"});
    }

    const Figures stop = c.Get("Stop/XPluginStop_54_clients_10_handshaking");
    const char* stopRow = "`XPluginStop`, 54 clients + 10 in handshake (the bound)";
    if (!stop.found || stop.failed) failed(stopRow, stop);
    else {
        const double worst = stop.Counter("max_ms"), ratio = stop.Counter("ratio");
        rows.push_back({stopRow, "median " + Time(stop.Counter("median_ms") * 1e6) + " (worst of 20: " + Time(worst * 1e6) + ")",
                        "bare close, 65 threads blocked in `recv` woken and joined: " +
                            Time(stop.Counter("bare_close_median_ms") * 1e6),
                        Fixed(ratio, 2) + "×", "≤ 3× and < 50 ms",
                        ratio <= 3 && worst >= 0 && worst < 50 ? "yes" : "no"});
    }
    const Figures flood = c.Get("Stop/XPluginStop_54_clients_10_handshaking_flood");
    const char* floodRow = "`XPluginStop`, the same, during a flood of idle connections";
    if (!flood.found || flood.failed) failed(floodRow, flood);
    else {
        const double worst = flood.Counter("max_ms"), ratio = flood.Counter("ratio");
        rows.push_back({floodRow, "median " + Time(flood.Counter("median_ms") * 1e6) + " (worst of 20: " + Time(worst * 1e6) + ")",
                        "bare close during the same flood: " + Time(flood.Counter("bare_close_median_ms") * 1e6),
                        Fixed(ratio, 2) + "×", "≤ 3× and < 50 ms",
                        ratio <= 3 && worst < 50 ? "yes" : "no"});
    }

    const Figures idleFlood = c.Get("Flood/tick_during_idle_flood");
    const char* idleRow = "the tick (real plugin, 1 client) during a flood of idle connections";
    if (!idleFlood.found || idleFlood.failed) failed(idleRow, idleFlood);
    else {
        const double ratio = idleFlood.Counter("ratio");
        rows.push_back({idleRow,
                        "median " + Time(idleFlood.Counter("flood_median_us") * 1e3) + " (p90 " +
                            Time(idleFlood.Counter("flood_p90_us") * 1e3) + ")",
                        "the same ticks without the flood, alternating: median " +
                            Time(idleFlood.Counter("quiet_median_us") * 1e3) + " (p90 " +
                            Time(idleFlood.Counter("quiet_p90_us") * 1e3) + ")",
                        Fixed(ratio, 2) + "×", "≤ 2×", ratio <= 2 ? "yes" : "no"});
    }

    const Figures mem = c.Get("Server/memory_per_client");
    if (!mem.found || mem.failed) failed("memory per connected client, 1000 clients", mem);
    else {
        const double kib = mem.Counter("KiB_per_client");
        rows.push_back({"resident memory per connected client, 1000 clients",
                        Fixed(kib, 1) + " KiB",
                        Fixed(mem.Counter("threads_per_client"), 2) + " threads, " +
                            Fixed(mem.Counter("fds_per_client"), 2) + " descriptors each",
                        "", "< 64 KiB", kib < 64 ? "yes" : "no"});
        const double stalled = mem.Counter("stalled_KiB_per_client");
        const double queue = mem.Counter("stalled_queue_KiB_per_client");
        rows.push_back({"the same clients after 30 messages none of them read",
                        Fixed(stalled, 1) + " KiB resident + " + Fixed(queue, 1) + " KiB in the send queue",
                        Fixed(mem.Counter("stalled_kept"), 0) + " still registered (dropped after the "
                            "stale time, 10 s, or a full outbox)",
                        "", "send queue ≤ 16 KiB", queue <= 16 ? "yes" : "no"});
    }

    // The aircraft profiles: the largest file the bound lets through, read
    // once at start on the host's thread, beside one pass over its bytes;
    // and a tick's flight operations with a bound profile beside without.
    const Figures parse = c.Get("Profiles/parse_largest_file");
    const Figures pass = c.Get("Profiles/count_lines_of_the_same_bytes");
    const char* parseRow = "aircraft profiles: the largest file allowed (256 KiB), parsed once at start";
    if (!parse.found || parse.failed || !pass.found || pass.failed) {
        failed(parseRow, parse.failed || !parse.found ? parse : pass);
    } else {
        rows.push_back({parseRow, Time(parse.ns), "one pass counting its lines: " + Time(pass.ns),
                        Fixed(parse.ns / pass.ns, 0) + "×", "≤ 10 ms", parse.ns <= 10e6 ? "yes" : "no"});
    }
    const Figures own = c.Get("Profiles/sample_operations");
    const Figures zibo = c.Get("Profiles/sample_operations_with_the_zibo");
    const char* ziboRow = "flight operations with the Zibo's profile bound (8 members from its datarefs)";
    if (!own.found || own.failed || !zibo.found || zibo.failed) {
        failed(ziboRow, own.failed || !own.found ? own : zibo);
    } else {
        rows.push_back({ziboRow, Time(zibo.ns), "X-Plane's own alone: " + Time(own.ns),
                        Fixed(zibo.ns / own.ns, 2) + "×", "report", "–"});
    }

    // The airport files: a generated file the size of X-Plane 12's global
    // airports read on the reader's thread from its start until the index is
    // published, beside a plain pass over the same bytes; and the runway
    // match, once per landing or take-off on the host's thread.
    const Figures ready = c.Get("Airports/start_to_ready");
    const Figures plain = c.Get("Airports/plain_read_of_the_same_bytes");
    const char* readyRow = "airport files: start to ready (reader thread), generated global airports file";
    if (!ready.found || ready.failed || !plain.found || plain.failed) {
        failed(readyRow, ready.failed || !ready.found ? ready : plain);
    } else {
        const double mb = ready.Counter("file_MB");
        rows.push_back({readyRow,
                        Time(ready.ns) + " for " + Fixed(mb, 0) + " MB, " + Fixed(ready.Counter("file_lines") / 1e6, 2) +
                            "M lines, " + Fixed(ready.Counter("airports"), 0) + " airports, " +
                            Fixed(ready.Counter("runways"), 0) + " runways: " + Fixed(mb * 1e9 / ready.ns, 0) +
                            " MB/s; index " + Fixed(ready.Counter("index_bytes") / 1048576.0, 2) + " MiB",
                        "plain read of the same bytes in the same chunks: " + Time(plain.ns),
                        Fixed(ready.ns / plain.ns, 1) + "×", "report", "–"});
    }
    const Figures stopRead = c.Get("Airports/stop_mid_read");
    const Figures idleJoin = c.Get("Airports/join_an_idle_thread");
    const char* stopReadRow = "airport reader's stop in the middle of the file (flag set, thread joined)";
    if (!stopRead.found || stopRead.failed || !idleJoin.found || idleJoin.failed) {
        failed(stopReadRow, stopRead.failed || !stopRead.found ? stopRead : idleJoin);
    } else {
        rows.push_back({stopReadRow, Time(stopRead.ns) + " (mean of 20)",
                        "join of a thread with nothing to do: " + Time(idleJoin.ns),
                        Fixed(stopRead.ns / idleJoin.ns, 1) + "×", "< 50 ms (the stop's)",
                        stopRead.ns < 50e6 ? "yes" : "no"});
    }
    const Figures lookup = c.Get("Airports/lookup");
    const Figures hostile = c.Get("Airports/lookup_in_a_hostile_cell");
    const char* lookupRow = "runway match at a contact, a crowded cell";
    if (!lookup.found || lookup.failed || !hostile.found || hostile.failed) {
        failed(lookupRow, lookup.failed || !lookup.found ? lookup : hostile);
    } else {
        rows.push_back({lookupRow,
                        Time(lookup.ns) + " (" + Fixed(lookup.Counter("runways_in_cell"), 0) + " runways in the cell)",
                        "the worst cell a file can make, " + Fixed(hostile.Counter("runways_in_cell"), 0) +
                            " runways: " + Time(hostile.ns),
                        "", "report", "–"});
    }
    return rows;
}

std::string Markdown(const std::vector<Row>& rows) {
    std::ostringstream out;
    out << "Machine: " << Machine() << "\n\n";
    out << "| what | measured | against, same run | ratio | target | met |\n";
    out << "|---|---|---|---|---|---|\n";
    for (const Row& r : rows) {
        out << "| " << r.what << " | " << r.measured << " | " << r.against << " | " << r.ratio
            << " | " << r.target << " | " << r.met << " |\n";
    }
    return out.str();
}

std::string JsonText(const std::string& s) {
    std::string out = "\"";
    for (char ch : s) {
        if (ch == '"' || ch == '\\') out.push_back('\\');
        out.push_back(ch);
    }
    return out + "\"";
}

std::string Json(const std::vector<Row>& rows) {
    std::ostringstream out;
    out << "{\"machine\":" << JsonText(Machine()) << ",\"rows\":[";
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const Row& r = rows[i];
        out << (i ? "," : "") << "\n{\"what\":" << JsonText(r.what)
            << ",\"measured\":" << JsonText(r.measured) << ",\"against\":" << JsonText(r.against)
            << ",\"ratio\":" << JsonText(r.ratio) << ",\"target\":" << JsonText(r.target)
            << ",\"met\":" << JsonText(r.met) << "}";
    }
    out << "]}\n";
    return out.str();
}

// Takes our own --name=value flag out of argv before the library sees it.
std::string TakeFlag(int& argc, char** argv, const char* name) {
    const std::size_t n = std::strlen(name);
    std::string value;
    int kept = 1;
    for (int i = 1; i < argc; ++i) {
        if (std::strncmp(argv[i], name, n) == 0 && argv[i][n] == '=') value = argv[i] + n + 1;
        else argv[kept++] = argv[i];
    }
    argc = kept;
    return value;
}

}  // namespace
}  // namespace bench

int main(int argc, char** argv) {
    const std::string summaryOut = bench::TakeFlag(argc, argv, "--summary_out");
    const std::string summaryJson = bench::TakeFlag(argc, argv, "--summary_json");
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;

    // Memory first: later benchmarks leave thread stacks cached by the C
    // library, which new connection threads would reuse unseen.
    bench::RegisterMemoryBenchmark();
    bench::RegisterEncodeBenchmarks();
    bench::RegisterTickBenchmarks();
    bench::RegisterTouchdownBenchmarks();
    bench::RegisterServerBenchmarks();
    bench::RegisterStopBenchmark();
    bench::RegisterTickWaitsBenchmark();
    bench::RegisterProfileBenchmarks();
    bench::RegisterAirportBenchmarks();

    bench::Capture capture;
    benchmark::RunSpecifiedBenchmarks(&capture);
    benchmark::Shutdown();

    const std::vector<bench::Row> rows = bench::Summarise(capture);
    const std::string table = bench::Markdown(rows);
    std::cout << "\n" << table << std::flush;
    if (!summaryOut.empty()) std::ofstream(summaryOut) << table;
    if (!summaryJson.empty()) std::ofstream(summaryJson) << bench::Json(rows);
    return 0;
}
