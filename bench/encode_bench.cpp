// The encoder against two ways anyone would write the same bytes: {fmt}'s
// format_to and snprintf("%.*f"). All three share JsonQuote for the texts, so
// what differs is how numbers and members are put into the buffer. The setup
// checks that all three write byte-identical messages before anything is timed.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>

#include "host/touchdown_watch.h"
#include "recorder/flight_record.h"
#include "standin.h"
#include "support.h"
#include "telemetry/datarefs.h"
#include "telemetry/extended_json.h"
#include "telemetry/format.h"
#include "telemetry/json.h"
#include "telemetry/operations.h"
#include "telemetry/sample.h"

#if VANTORRA_HAVE_FMT
#include <fmt/format.h>
#include <iterator>
#endif

namespace bench {
namespace {

using vantorra::TelemetrySample;

const char* Bool(bool b) { return b ? "true" : "false"; }

// ---- snprintf peer ----------------------------------------------------------

void Number(std::string& out, const char* key, float v, int decimals) {
    char buf[64];
    const int n = std::snprintf(buf, sizeof buf, "%.*f", decimals, static_cast<double>(v));
    out.append(key);
    out.append(buf, static_cast<std::size_t>(n));
}

void Text(std::string& out, const char* key, const std::string& v) {
    out.append(key);
    vantorra::JsonQuote(v, out);
}

void Flag(std::string& out, const char* key, bool v) {
    out.append(key);
    out.append(Bool(v));
}

void EncodeWithSnprintf(const TelemetrySample& s, std::string& out) {
    out.clear();
    Text(out, "{\"aircraft_icao\":", s.aircraft_icao);
    Text(out, ",\"aircraft_tail\":", s.aircraft_tail);
    Text(out, ",\"aircraft_title\":", s.aircraft_title);
    Text(out, ",\"aircraft_author\":", s.aircraft_author);
    Text(out, ",\"livery_path\":", s.livery_path);
    Number(out, ",\"lat\":", s.lat, 4);
    Number(out, ",\"lon\":", s.lon, 4);
    Number(out, ",\"alt_ft\":", s.alt_ft, 1);
    Number(out, ",\"alt_agl_ft\":", s.alt_agl_ft, 1);
    Number(out, ",\"heading\":", s.heading, 1);
    Number(out, ",\"track_deg\":", s.track_deg, 1);
    Number(out, ",\"speed_kts\":", s.speed_kts, 1);
    Number(out, ",\"ias_kts\":", s.ias_kts, 1);
    Number(out, ",\"tas_kts\":", s.tas_kts, 1);
    Number(out, ",\"gs_kts\":", s.gs_kts, 1);
    Number(out, ",\"mach\":", s.mach, 4);
    Number(out, ",\"vs_fpm\":", s.vs_fpm, 1);
    Number(out, ",\"pitch_deg\":", s.pitch_deg, 2);
    Number(out, ",\"roll_deg\":", s.roll_deg, 2);
    Flag(out, ",\"on_ground\":", s.on_ground);
    Flag(out, ",\"engines_running\":", s.engines_running);
    Flag(out, ",\"gear_down\":", s.gear_down);
    Number(out, ",\"flaps_pct\":", s.flaps_pct, 1);
    Number(out, ",\"spoilers_pct\":", s.spoilers_pct, 1);
    Flag(out, ",\"parking_brake\":", s.parking_brake);
    Flag(out, ",\"reverse_thrust\":", s.reverse_thrust);
    Number(out, ",\"engine_n1_pct\":", s.engine_n1_pct, 2);
    Number(out, ",\"fuel_flow_kgh\":", s.fuel_flow_kgh, 1);
    Number(out, ",\"gross_weight_kg\":", s.gross_weight_kg, 1);
    Number(out, ",\"fuel_weight_kg\":", s.fuel_weight_kg, 1);
    Number(out, ",\"payload_kg\":", s.payload_kg, 1);
    Number(out, ",\"empty_weight_kg\":", s.empty_weight_kg, 1);
    Number(out, ",\"com1_active_mhz\":", s.com1_active_mhz, 3);
    Number(out, ",\"com1_standby_mhz\":", s.com1_standby_mhz, 3);
    Number(out, ",\"com2_active_mhz\":", s.com2_active_mhz, 3);
    Number(out, ",\"com2_standby_mhz\":", s.com2_standby_mhz, 3);
    char buf[16];
    const int n = std::snprintf(buf, sizeof buf, "%d", static_cast<int>(s.transponder));
    out.append(",\"transponder\":");
    out.append(buf, static_cast<std::size_t>(n));
    Flag(out, ",\"slew_mode\":", s.slew_mode);
    Number(out, ",\"sim_rate\":", s.sim_rate, 2);
    Flag(out, ",\"sim_paused\":", s.sim_paused);
    out.push_back('}');
}

// ---- {fmt} peer -------------------------------------------------------------

#if VANTORRA_HAVE_FMT
// format_to through a back_inserter of std::string: {fmt} writes straight into
// the string's storage, the fastest way it offers into a growable buffer.
void EncodeWithFmt(const TelemetrySample& s, std::string& out) {
    out.clear();
    auto it = std::back_inserter(out);
    const auto d = [](float v) { return static_cast<double>(v); };
    out.append("{\"aircraft_icao\":");
    vantorra::JsonQuote(s.aircraft_icao, out);
    out.append(",\"aircraft_tail\":");
    vantorra::JsonQuote(s.aircraft_tail, out);
    out.append(",\"aircraft_title\":");
    vantorra::JsonQuote(s.aircraft_title, out);
    out.append(",\"aircraft_author\":");
    vantorra::JsonQuote(s.aircraft_author, out);
    out.append(",\"livery_path\":");
    vantorra::JsonQuote(s.livery_path, out);
    fmt::format_to(it,
                   FMT_STRING(",\"lat\":{:.4f},\"lon\":{:.4f},\"alt_ft\":{:.1f},\"alt_agl_ft\":{:.1f}"
                              ",\"heading\":{:.1f},\"track_deg\":{:.1f},\"speed_kts\":{:.1f}"
                              ",\"ias_kts\":{:.1f},\"tas_kts\":{:.1f},\"gs_kts\":{:.1f}"
                              ",\"mach\":{:.4f},\"vs_fpm\":{:.1f},\"pitch_deg\":{:.2f}"
                              ",\"roll_deg\":{:.2f}"),
                   d(s.lat), d(s.lon), d(s.alt_ft), d(s.alt_agl_ft), d(s.heading), d(s.track_deg),
                   d(s.speed_kts), d(s.ias_kts), d(s.tas_kts), d(s.gs_kts), d(s.mach), d(s.vs_fpm),
                   d(s.pitch_deg), d(s.roll_deg));
    fmt::format_to(it,
                   FMT_STRING(",\"on_ground\":{},\"engines_running\":{},\"gear_down\":{}"
                              ",\"flaps_pct\":{:.1f},\"spoilers_pct\":{:.1f},\"parking_brake\":{}"
                              ",\"reverse_thrust\":{},\"engine_n1_pct\":{:.2f},\"fuel_flow_kgh\":{:.1f}"
                              ",\"gross_weight_kg\":{:.1f},\"fuel_weight_kg\":{:.1f}"
                              ",\"payload_kg\":{:.1f},\"empty_weight_kg\":{:.1f}"),
                   s.on_ground, s.engines_running, s.gear_down, d(s.flaps_pct), d(s.spoilers_pct),
                   s.parking_brake, s.reverse_thrust, d(s.engine_n1_pct), d(s.fuel_flow_kgh),
                   d(s.gross_weight_kg), d(s.fuel_weight_kg), d(s.payload_kg),
                   d(s.empty_weight_kg));
    fmt::format_to(it,
                   FMT_STRING(",\"com1_active_mhz\":{:.3f},\"com1_standby_mhz\":{:.3f}"
                              ",\"com2_active_mhz\":{:.3f},\"com2_standby_mhz\":{:.3f}"
                              ",\"transponder\":{},\"slew_mode\":{},\"sim_rate\":{:.2f}"
                              ",\"sim_paused\":{}}}"),
                   d(s.com1_active_mhz), d(s.com1_standby_mhz), d(s.com2_active_mhz),
                   d(s.com2_standby_mhz), s.transponder, s.slew_mode, d(s.sim_rate), s.sim_paused);
}
#endif

// Identical bytes, or the comparison means nothing.
bool SameBytes(benchmark::State& state, std::string& reference) {
    const TelemetrySample s = DemoSample();
    vantorra::EncodeTelemetryJson(s, reference);
    if (reference.size() != kDemoMessageBytes) {
        state.SkipWithError("the encoder's message is not the 843-byte worked example");
        return false;
    }
    std::string peer;
    EncodeWithSnprintf(s, peer);
    if (peer != reference) {
        state.SkipWithError("snprintf peer writes other bytes than the encoder");
        return false;
    }
#if VANTORRA_HAVE_FMT
    EncodeWithFmt(s, peer);
    if (peer != reference) {
        state.SkipWithError("{fmt} peer writes other bytes than the encoder");
        return false;
    }
#endif
    return true;
}

template <void (*Encode)(const TelemetrySample&, std::string&)>
void Run(benchmark::State& state) {
    std::string reference;
    if (!SameBytes(state, reference)) return;
    const TelemetrySample s = DemoSample();
    std::string out;
    out.reserve(reference.size());
    for (auto _ : state) {
        Encode(s, out);
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                            static_cast<std::int64_t>(reference.size()));
}

void EncodeWithPlugin(const TelemetrySample& s, std::string& out) {
    vantorra::EncodeTelemetryJson(s, out);
}

// A sending tick's own work on the host's thread, through the stand-in's
// host calls, without the sends: the classic tick samples and encodes; the
// extended one also appends the touchdown, samples and appends the flight
// operations and appends the flight record, as OnFlightLoop does for an
// extended client alone.
void PublishAirlinerWithOperations() {
    PublishClimbingAirliner();
    using namespace standin;
    SetFloat("sim/time/zulu_time_sec", 24702.0f);
    SetInt("sim/cockpit2/clock_timer/current_day", 15);
    SetInt("sim/cockpit2/clock_timer/current_month", 6);
    SetInt("sim/cockpit2/switches/beacon_on", 1);
    SetInt("sim/cockpit2/switches/navigation_lights_on", 1);
    SetInt("sim/cockpit2/switches/strobe_lights_on", 1);
    SetInt("sim/cockpit2/switches/landing_lights_on", 1);
    SetFloat("sim/weather/aircraft/wind_now_direction_degt", 250.0f);
    SetFloat("sim/weather/aircraft/wind_now_speed_msc", 11.6f);
    SetFloat("sim/weather/aircraft/temperature_ambient_deg_c", -5.1f);
    SetFloat("sim/cockpit2/gauges/actuators/barometer_setting_in_hg_pilot", 29.92f);
    SetFloat("sim/cockpit2/gauges/indicators/altitude_ft_pilot", 10002.0f);
    SetInt("sim/cockpit2/autopilot/servos_on", 1);
    SetInt("sim/cockpit2/autopilot/autothrottle_on", 1);
    SetInt("sim/cockpit2/radios/actuators/transponder_mode", 3);
    SetInt("sim/aircraft/engine/acf_num_engines", 2);
    vantorra::BindDatarefs();
    vantorra::BindOperations();
}

// A flight record with every member a number, as after a take-off: the
// longest it is written.
const vantorra::FlightRecord& Record() {
    static const vantorra::FlightRecord r = [] {
        vantorra::FlightRecord f;
        f.takeoff = true;
        f.takeoff_zulu_sec = 24484.0f;
        f.takeoff_ias_kts = 151.3f;
        f.takeoff_pitch_deg = 7.5f;
        f.takeoff_roll_deg = -0.8f;
        f.takeoff_heading = 157.2f;
        f.takeoff_lat = 47.459512;
        f.takeoff_lon = 8.552771;
        f.takeoff_weight_kg = 66250.0f;
        f.takeoff_fuel_kg = 9800.0f;
        f.max_g = 1.31f;
        f.min_g = 0.82f;
        f.max_bank_deg = 27.4f;
        f.max_pitch_deg = 15.9f;
        f.min_pitch_deg = -2.1f;
        f.max_ias_kts = 291.0f;
        f.max_ias_below_10000_kts = 249.8f;
        f.max_taxi_gs_kts = 18.6f;
        f.max_time_compression = 2.0f;
        f.time_compressed_sec = 120.0;
        f.paused_sec = 20.0;
        f.repositions_known = true;
        f.fuel_added_kg = 0.0;
        f.airborne_sec = 1492.0;
        f.flight_start_zulu_sec = 24000.0f;
        return f;
    }();
    return r;
}

template <bool Extended>
void TickWork(benchmark::State& state) {
    PublishAirlinerWithOperations();
    vantorra::TelemetrySample sample;
    vantorra::OperationsSample operations;
    std::string out;
    standin::ResetReadCounts();
    for (auto _ : state) {
        vantorra::SampleTelemetry(sample);
        vantorra::EncodeTelemetryJson(sample, out);
        if (Extended) {
            vantorra::AppendTouchdownMembers(vantorra::LatestTouchdown(), out);
            vantorra::SampleOperations(operations);
            vantorra::AppendOperationsMembers(operations, out);
            vantorra::AppendFlightRecordMembers(Record(), out);
        }
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    const double iterations = static_cast<double>(state.iterations());
    state.counters["host_reads_per_tick"] = static_cast<double>(standin::GetReadCounts().total()) / iterations;
    state.counters["message_bytes"] = static_cast<double>(out.size());
}

}  // namespace

void RegisterEncodeBenchmarks() {
    benchmark::RegisterBenchmark("TickWork/classic", TickWork<false>)->Repetitions(5)->DisplayAggregatesOnly(true);
    benchmark::RegisterBenchmark("TickWork/extended", TickWork<true>)->Repetitions(5)->DisplayAggregatesOnly(true);
    // Repeated, and judged on the medians: a nanosecond benchmark on a
    // shared machine meets a neighbour's burst now and then.
    benchmark::RegisterBenchmark("Encode/EncodeTelemetryJson", Run<EncodeWithPlugin>)
        ->Repetitions(5)
        ->DisplayAggregatesOnly(true);
#if VANTORRA_HAVE_FMT
    benchmark::RegisterBenchmark("Encode/fmt_format_to", Run<EncodeWithFmt>)
        ->Repetitions(5)
        ->DisplayAggregatesOnly(true);
#endif
    benchmark::RegisterBenchmark("Encode/snprintf", Run<EncodeWithSnprintf>)
        ->Repetitions(5)
        ->DisplayAggregatesOnly(true);
}

}  // namespace bench
