#include "telemetry/operations.h"

#include <cmath>
#include <limits>

#include "telemetry/json.h"

// As in the sampler: 32-bit arithmetic with 32-bit constants, so that a
// member's digits are the same on every build.
#pragma GCC diagnostic error "-Wdouble-promotion"
#pragma GCC diagnostic error "-Wfloat-conversion"

namespace vantorra {

namespace {

constexpr float kKnotsPerMetreSecond = 1.94384f;

// What a row's value is: the read it is meant for when the host declares it.
enum class Want { Int, Float, FloatArray };

constexpr Want kWants[kOpsSourceCount] = {
    Want::Float, Want::Int, Want::Int,
    Want::Int, Want::Int, Want::Int, Want::Int, Want::Int,
    Want::Float, Want::Float, Want::Float, Want::Float, Want::Float,
    Want::Int, Want::Int, Want::Int,
    Want::Int, Want::Int, Want::Int, Want::Int,
    Want::Int, Want::Int, Want::Int, Want::FloatArray, Want::Int,
};

// The host read a bound row makes, chosen once at start.
enum class Read : std::int8_t { None, Int, Float, Double, FloatArray, IntArray };

struct Bound {
    XPLMDataRef handle = nullptr;
    Read read = Read::None;
    float scale = 1.0f;
    std::int8_t candidate = -1;
};

struct OperationsTable {
    Bound rows[kOpsSourceCount];
    TransponderMeaning meaning = TransponderMeaning::XPlane12;
};

OperationsTable table;

// Paths X-Plane publishes from 12.0.0 on and never before: a host that has
// either means the transponder's integer as 12 does. Asking the host for its
// version instead would be one more host call for the plugin to import,
// which a host without it would refuse to load the plugin for.
constexpr const char* kXPlane12Markers[] = {
    "sim/aircraft/view/acf_ui_name",
    "sim/cockpit2/controls/flap_system_deploy_ratio",
};

// The host converts nothing, so a read of a kind it does not declare would
// give 0, which would pass for a true value: the row's own read when the host
// declares it (or nothing it knows of), else one it does declare.
Read ChooseRead(XPLMDataTypeID types, Want want) {
    constexpr XPLMDataTypeID kKnown =
        xplmType_Int | xplmType_Float | xplmType_Double | xplmType_FloatArray | xplmType_IntArray;
    const XPLMDataTypeID own = want == Want::Int     ? xplmType_Int
                               : want == Want::Float ? xplmType_Float
                                                     : xplmType_FloatArray;
    if ((types & own) != 0 || (types & kKnown) == 0) {
        return want == Want::Int ? Read::Int : want == Want::Float ? Read::Float : Read::FloatArray;
    }
    if (types & xplmType_Float) return Read::Float;
    if (types & xplmType_Double) return Read::Double;
    if (types & xplmType_Int) return Read::Int;
    if (types & xplmType_FloatArray) return Read::FloatArray;
    return Read::IntArray;
}

// One host read; not a number when the row is not bound.
float ReadValue(const Bound& b) {
    switch (b.read) {
        case Read::Int: return static_cast<float>(XPLMGetDatai(b.handle)) * b.scale;
        case Read::Float: return XPLMGetDataf(b.handle) * b.scale;
        case Read::Double: return static_cast<float>(XPLMGetDatad(b.handle)) * b.scale;
        case Read::FloatArray: {
            float v = 0.0f;
            XPLMGetDatavf(b.handle, &v, 0, 1);
            return v * b.scale;
        }
        case Read::IntArray: {
            int v = 0;
            XPLMGetDatavi(b.handle, &v, 0, 1);
            return static_cast<float>(v) * b.scale;
        }
        case Read::None: break;
    }
    return std::numeric_limits<float>::quiet_NaN();
}

// The integer rows are read as ints where the host declares them so, which
// a float could not hold exactly above 2^24; another kind is taken when it
// is a whole number in range.
Count ReadCount(const Bound& b) {
    if (b.read == Read::Int) return Count{true, XPLMGetDatai(b.handle)};
    const float v = ReadValue(b);
    if (!(v >= -2147483648.0f && v < 2147483648.0f) || v != std::trunc(v)) return Count{};
    return Count{true, static_cast<std::int32_t>(v)};
}

Flag ReadFlag(const Bound& b) {
    if (b.read == Read::Int) return XPLMGetDatai(b.handle) != 0 ? Flag::On : Flag::Off;
    const float v = ReadValue(b);
    if (v != v) return Flag::Unknown;
    return v != 0.0f ? Flag::On : Flag::Off;
}

// Any door open more than a tenth.
Flag ReadDoors(const Bound& b) {
    if (b.read != Read::FloatArray) {
        const float v = ReadValue(b);
        if (v != v) return Flag::Unknown;
        return v > 0.1f ? Flag::On : Flag::Off;
    }
    float ratios[kOpsMaxDoors] = {};
    int got = XPLMGetDatavf(b.handle, ratios, 0, kOpsMaxDoors);
    if (got > kOpsMaxDoors) got = kOpsMaxDoors;
    for (int i = 0; i < got; ++i) {
        if (ratios[i] > 0.1f) return Flag::On;
    }
    return Flag::Off;
}

void AppendFlag(std::string& out, Flag flag) {
    if (flag == Flag::On) {
        out.append("true", 4);
    } else if (flag == Flag::Off) {
        out.append("false", 5);
    } else {
        out.append("null", 4);
    }
}

void AppendCount(std::string& out, Count count) {
    if (!count.known) {
        out.append("null", 4);
        return;
    }
    AppendInteger(out, count.value);
}

// Keys with their commas (about 400 bytes), 18 flags, counts and words at
// most 11 bytes, five numbers at most 45: well within this.
constexpr std::size_t kOperationsPartMax = 1024;

}  // namespace

const OperationsRow kOperationsRows[kOpsSourceCount] = {
    {{{"sim/time/zulu_time_sec", 1.0f}}},
    {{{"sim/cockpit2/clock_timer/current_day", 1.0f}}},
    {{{"sim/cockpit2/clock_timer/current_month", 1.0f}}},
    // The switches of the cockpit2 family first, the older electrical ones
    // where a host lacks them.
    {{{"sim/cockpit2/switches/beacon_on", 1.0f}, {"sim/cockpit/electrical/beacon_lights_on", 1.0f}}},
    {{{"sim/cockpit2/switches/landing_lights_on", 1.0f}, {"sim/cockpit/electrical/landing_lights_on", 1.0f}}},
    {{{"sim/cockpit2/switches/navigation_lights_on", 1.0f}, {"sim/cockpit/electrical/nav_lights_on", 1.0f}}},
    {{{"sim/cockpit2/switches/strobe_lights_on", 1.0f}, {"sim/cockpit/electrical/strobe_lights_on", 1.0f}}},
    {{{"sim/cockpit2/switches/taxi_light_on", 1.0f}, {"sim/cockpit/electrical/taxi_light_on", 1.0f}}},
    // The wind at the aircraft: from 12.0.8 the weather's "now" values, which
    // replace the older ones; never sim/weather/aircraft/wind_*, whose 13
    // elements are layers. Both speeds hold metres per second, whatever the
    // older one's name says.
    {{{"sim/weather/aircraft/wind_now_direction_degt", 1.0f}, {"sim/weather/wind_direction_degt", 1.0f}}},
    {{{"sim/weather/aircraft/wind_now_speed_msc", kKnotsPerMetreSecond},
      {"sim/weather/wind_speed_kt", kKnotsPerMetreSecond}}},
    {{{"sim/weather/aircraft/temperature_ambient_deg_c", 1.0f}, {"sim/weather/temperature_ambient_c", 1.0f}}},
    // The pilot's own setting and instrument. h_ind is no fallback: 11.x
    // labels it metres, and every version has the instrument.
    {{{"sim/cockpit2/gauges/actuators/barometer_setting_in_hg_pilot", 1.0f}}},
    {{{"sim/cockpit2/gauges/indicators/altitude_ft_pilot", 1.0f}}},
    // Engaged is the servos flying the aircraft, a flight director alone is
    // not.
    {{{"sim/cockpit2/autopilot/servos_on", 1.0f}, {"sim/cockpit2/autopilot/autopilot_on", 1.0f}}},
    {{{"sim/cockpit2/autopilot/autothrottle_on", 1.0f}}},
    {{{"sim/cockpit2/radios/actuators/transponder_mode", 1.0f}, {"sim/cockpit/radios/transponder_mode", 1.0f}}},
    {{{"sim/flightmodel/failures/over_vne", 1.0f}}},
    {{{"sim/flightmodel/failures/over_vfe", 1.0f}}},
    {{{"sim/flightmodel/failures/over_vle", 1.0f}}},
    {{{"sim/cockpit2/annunciators/stall_warning", 1.0f}}},
    {{{"sim/flightmodel2/misc/has_crashed", 1.0f}}},
    {{{"sim/time/is_in_replay", 1.0f}}},
    {{{"sim/aircraft/engine/acf_num_engines", 1.0f}}},
    {{{"sim/flightmodel2/misc/door_open_ratio", 1.0f}}},
    {{{"sim/aircraft/overflow/pushback_attached", 1.0f}}},
};

void BindOperations() {
    table = OperationsTable();
    for (int i = 0; i < kOpsSourceCount; ++i) {
        for (int c = 0; c < kOpsMaxCandidates; ++c) {
            const OperationsCandidate& candidate = kOperationsRows[i].candidates[c];
            if (candidate.path == nullptr) break;
            const XPLMDataRef handle = XPLMFindDataRef(candidate.path);
            if (handle == nullptr) continue;
            Bound& b = table.rows[i];
            b.handle = handle;
            b.read = ChooseRead(XPLMGetDataRefTypes(handle), kWants[i]);
            b.scale = candidate.scale;
            b.candidate = static_cast<std::int8_t>(c);
            break;
        }
    }
    table.meaning = TransponderMeaning::XPlane11;
    for (const char* path : kXPlane12Markers) {
        if (XPLMFindDataRef(path) != nullptr) {
            table.meaning = TransponderMeaning::XPlane12;
            break;
        }
    }
}

TransponderMeaning BoundTransponderMeaning() { return table.meaning; }

int BoundOperationsCandidate(int source) {
    if (source < 0 || source >= kOpsSourceCount) return -1;
    return table.rows[source].candidate;
}

void ForEachMissingOperationsDataref(void (*log)(const char* path)) {
    for (int i = 0; i < kOpsSourceCount; ++i) {
        if (table.rows[i].handle != nullptr) continue;
        for (const OperationsCandidate& candidate : kOperationsRows[i].candidates) {
            if (candidate.path != nullptr) log(candidate.path);
        }
    }
}

const char* TransponderModeText(std::int32_t code, TransponderMeaning meaning) {
    static const char* const k11[] = {"off", "standby", "on", "test"};
    static const char* const k12[] = {"off", "standby", "on", "alt", "test", "ground", "ta_only", "ta_ra"};
    if (meaning == TransponderMeaning::XPlane11) {
        return code >= 0 && code < 4 ? k11[code] : nullptr;
    }
    return code >= 0 && code < 8 ? k12[code] : nullptr;
}

void SampleOperations(OperationsSample& s) {
    const Bound* r = table.rows;
    s.zulu_time_sec = ReadValue(r[kOpsZuluTime]);
    s.zulu_day = ReadCount(r[kOpsZuluDay]);
    s.zulu_month = ReadCount(r[kOpsZuluMonth]);
    s.beacon_light = ReadFlag(r[kOpsBeacon]);
    s.landing_lights = ReadFlag(r[kOpsLanding]);
    s.nav_lights = ReadFlag(r[kOpsNav]);
    s.strobe_lights = ReadFlag(r[kOpsStrobe]);
    s.taxi_light = ReadFlag(r[kOpsTaxi]);
    s.wind_dir_deg = ReadValue(r[kOpsWindDirection]);
    s.wind_speed_kts = ReadValue(r[kOpsWindSpeed]);
    s.oat_c = ReadValue(r[kOpsOutsideAir]);
    s.altimeter_inhg = ReadValue(r[kOpsAltimeterSetting]);
    s.indicated_alt_ft = ReadValue(r[kOpsIndicatedAltitude]);
    s.autopilot_on = ReadFlag(r[kOpsAutopilot]);
    s.autothrottle_on = ReadFlag(r[kOpsAutothrottle]);
    const Count mode = ReadCount(r[kOpsTransponderMode]);
    s.transponder_mode = mode.known ? TransponderModeText(mode.value, table.meaning) : nullptr;
    // Known when the host has any of the three; on when any is.
    s.overspeed = Flag::Unknown;
    for (int i : {kOpsOverVne, kOpsOverVfe, kOpsOverVle}) {
        const Flag f = ReadFlag(r[i]);
        if (f == Flag::On || (f == Flag::Off && s.overspeed == Flag::Unknown)) s.overspeed = f;
    }
    s.stall_warning = ReadFlag(r[kOpsStallWarning]);
    s.crashed = ReadFlag(r[kOpsCrashed]);
    s.in_replay = ReadFlag(r[kOpsReplay]);
    s.engine_count = ReadCount(r[kOpsEngineCount]);
    s.doors_open = r[kOpsDoors].read == Read::None ? Flag::Unknown : ReadDoors(r[kOpsDoors]);
    s.pushback = ReadFlag(r[kOpsPushback]);
}

void AppendOperationsMembers(const OperationsSample& s, std::string& out) {
    // The extended text always ends in its closing brace; these members go
    // in front of it.
    if (!out.empty() && out.back() == '}') out.pop_back();
    out.reserve(out.size() + kOperationsPartMax + 1);
    out.append(",\"zulu_time_sec\":");
    AppendFixed(out, s.zulu_time_sec, 1);
    out.append(",\"zulu_day\":");
    AppendCount(out, s.zulu_day);
    out.append(",\"zulu_month\":");
    AppendCount(out, s.zulu_month);
    out.append(",\"beacon_light\":");
    AppendFlag(out, s.beacon_light);
    out.append(",\"landing_lights\":");
    AppendFlag(out, s.landing_lights);
    out.append(",\"nav_lights\":");
    AppendFlag(out, s.nav_lights);
    out.append(",\"strobe_lights\":");
    AppendFlag(out, s.strobe_lights);
    out.append(",\"taxi_light\":");
    AppendFlag(out, s.taxi_light);
    out.append(",\"wind_dir_deg\":");
    AppendFixed(out, s.wind_dir_deg, 0);
    out.append(",\"wind_speed_kts\":");
    AppendFixed(out, s.wind_speed_kts, 1);
    out.append(",\"oat_c\":");
    AppendFixed(out, s.oat_c, 1);
    out.append(",\"altimeter_inhg\":");
    AppendFixed(out, s.altimeter_inhg, 2);
    out.append(",\"indicated_alt_ft\":");
    AppendFixed(out, s.indicated_alt_ft, 0);
    out.append(",\"autopilot_on\":");
    AppendFlag(out, s.autopilot_on);
    out.append(",\"autothrottle_on\":");
    AppendFlag(out, s.autothrottle_on);
    out.append(",\"transponder_mode\":");
    if (s.transponder_mode != nullptr) {
        // The fixed words need no escaping.
        out.push_back('"');
        out.append(s.transponder_mode);
        out.push_back('"');
    } else {
        out.append("null", 4);
    }
    out.append(",\"overspeed\":");
    AppendFlag(out, s.overspeed);
    out.append(",\"stall_warning\":");
    AppendFlag(out, s.stall_warning);
    out.append(",\"crashed\":");
    AppendFlag(out, s.crashed);
    out.append(",\"in_replay\":");
    AppendFlag(out, s.in_replay);
    out.append(",\"engine_count\":");
    AppendCount(out, s.engine_count);
    out.append(",\"doors_open\":");
    AppendFlag(out, s.doors_open);
    out.append(",\"pushback\":");
    AppendFlag(out, s.pushback);
    out.push_back('}');
}

}  // namespace vantorra
