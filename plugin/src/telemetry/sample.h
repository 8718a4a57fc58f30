#pragma once
#include <cstdint>
#include <string>

namespace vantorra {

// One snapshot of the aircraft and the simulation, in the units the message
// carries. Fields are named by the message's keys and kept in its order; the
// numbers are 32-bit floats because that is the arithmetic they are made with.
struct TelemetrySample {
    std::string aircraft_icao;
    std::string aircraft_tail;
    std::string aircraft_title;
    std::string aircraft_author;
    std::string livery_path;
    float lat = 0.0f;
    float lon = 0.0f;
    float alt_ft = 0.0f;
    float alt_agl_ft = 0.0f;
    float heading = 0.0f;
    float track_deg = 0.0f;
    float speed_kts = 0.0f;
    float ias_kts = 0.0f;
    float tas_kts = 0.0f;
    float gs_kts = 0.0f;
    float mach = 0.0f;
    float vs_fpm = 0.0f;
    float pitch_deg = 0.0f;
    float roll_deg = 0.0f;
    bool on_ground = false;
    bool engines_running = false;
    bool gear_down = false;
    float flaps_pct = 0.0f;
    float spoilers_pct = 0.0f;
    bool parking_brake = false;
    bool reverse_thrust = false;
    float engine_n1_pct = 0.0f;
    float fuel_flow_kgh = 0.0f;
    float gross_weight_kg = 0.0f;
    float fuel_weight_kg = 0.0f;
    float payload_kg = 0.0f;
    float empty_weight_kg = 0.0f;
    float com1_active_mhz = 0.0f;
    float com1_standby_mhz = 0.0f;
    float com2_active_mhz = 0.0f;
    float com2_standby_mhz = 0.0f;
    std::int32_t transponder = 2000;
    bool slew_mode = false;
    float sim_rate = 1.0f;
    bool sim_paused = false;
};

// Reads every bound dataref once, through datarefTable, and derives the
// sample. Never fails: a dataref the host lacks, or declares with no kind the
// field can use, gives that field its default. Host thread only.
//
// The first form overwrites every field of a sample the caller keeps: its
// five texts keep their storage, so from the second call on a sample costs no
// allocation at all. The second form builds a new sample each time.
void SampleTelemetry(TelemetrySample& sample);
TelemetrySample SampleTelemetry();

}  // namespace vantorra
