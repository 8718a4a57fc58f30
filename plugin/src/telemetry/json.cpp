#include "telemetry/json.h"

#include <charconv>

#include "telemetry/format.h"

namespace vantorra {

namespace {

// Everything of a message but its texts, at its longest: the braces, the 40
// key literals with their commas, 27 numbers of at most 45 characters, 7
// "false" and an 11-character integer. Rounded up generously.
constexpr std::size_t kFixedPartMax = 2 + 40 * 24 + 27 * 45 + 7 * 5 + 11;
// JsonQuote writes at most 6 bytes per byte of text, plus its quotes.
constexpr std::size_t kQuotedMaxPerByte = 6;

void AppendBool(std::string& out, bool value) {
    if (value) {
        out.append("true", 4);
    } else {
        out.append("false", 5);
    }
}

}  // namespace

void AppendInteger(std::string& out, std::int32_t value) {
    char buffer[16];
    const std::to_chars_result r = std::to_chars(buffer, buffer + sizeof buffer, value);
    out.append(buffer, static_cast<std::size_t>(r.ptr - buffer));
}

void AppendFixed(std::string& out, float value, int decimals) {
    char buffer[kFixedTextMax];
    // Widened exactly: the digits written are those of the 32-bit value.
    const char* end = FormatFixed(buffer, buffer + sizeof buffer, static_cast<double>(value), decimals);
    // kFixedTextMax holds any float with up to 4 decimals (at most 45
    // characters), and the message uses no more than 4, so FormatFixed never
    // runs out of room here. Were it ever to, the member still gets a value:
    // a key with nothing after it would make the whole message unreadable.
    if (end == nullptr) {
        out.append("null", 4);
        return;
    }
    out.append(buffer, static_cast<std::size_t>(end - buffer));
}

void AppendFixedDouble(std::string& out, double value, int decimals) {
    char buffer[kFixedTextMax];
    const char* end = FormatFixed(buffer, buffer + sizeof buffer, value, decimals);
    if (end == nullptr) {
        out.append("null", 4);
        return;
    }
    out.append(buffer, static_cast<std::size_t>(end - buffer));
}

void EncodeTelemetryJson(const TelemetrySample& s, std::string& out) {
    out.clear();
    // One reservation that covers the worst case, so no member makes the
    // buffer grow; a reused buffer is already big enough and is not touched.
    const std::size_t texts = s.aircraft_icao.size() + s.aircraft_tail.size() +
                              s.aircraft_title.size() + s.aircraft_author.size() +
                              s.livery_path.size();
    out.reserve(kFixedPartMax + 5 * 2 + texts * kQuotedMaxPerByte);

    out.append("{\"aircraft_icao\":");
    JsonQuote(s.aircraft_icao, out);
    out.append(",\"aircraft_tail\":");
    JsonQuote(s.aircraft_tail, out);
    out.append(",\"aircraft_title\":");
    JsonQuote(s.aircraft_title, out);
    out.append(",\"aircraft_author\":");
    JsonQuote(s.aircraft_author, out);
    out.append(",\"livery_path\":");
    JsonQuote(s.livery_path, out);
    out.append(",\"lat\":");
    AppendFixed(out, s.lat, 4);
    out.append(",\"lon\":");
    AppendFixed(out, s.lon, 4);
    out.append(",\"alt_ft\":");
    AppendFixed(out, s.alt_ft, 1);
    out.append(",\"alt_agl_ft\":");
    AppendFixed(out, s.alt_agl_ft, 1);
    out.append(",\"heading\":");
    AppendFixed(out, s.heading, 1);
    out.append(",\"track_deg\":");
    AppendFixed(out, s.track_deg, 1);
    out.append(",\"speed_kts\":");
    AppendFixed(out, s.speed_kts, 1);
    out.append(",\"ias_kts\":");
    AppendFixed(out, s.ias_kts, 1);
    out.append(",\"tas_kts\":");
    AppendFixed(out, s.tas_kts, 1);
    out.append(",\"gs_kts\":");
    AppendFixed(out, s.gs_kts, 1);
    out.append(",\"mach\":");
    AppendFixed(out, s.mach, 4);
    out.append(",\"vs_fpm\":");
    AppendFixed(out, s.vs_fpm, 1);
    out.append(",\"pitch_deg\":");
    AppendFixed(out, s.pitch_deg, 2);
    out.append(",\"roll_deg\":");
    AppendFixed(out, s.roll_deg, 2);
    out.append(",\"on_ground\":");
    AppendBool(out, s.on_ground);
    out.append(",\"engines_running\":");
    AppendBool(out, s.engines_running);
    out.append(",\"gear_down\":");
    AppendBool(out, s.gear_down);
    out.append(",\"flaps_pct\":");
    AppendFixed(out, s.flaps_pct, 1);
    out.append(",\"spoilers_pct\":");
    AppendFixed(out, s.spoilers_pct, 1);
    out.append(",\"parking_brake\":");
    AppendBool(out, s.parking_brake);
    out.append(",\"reverse_thrust\":");
    AppendBool(out, s.reverse_thrust);
    out.append(",\"engine_n1_pct\":");
    AppendFixed(out, s.engine_n1_pct, 2);
    out.append(",\"fuel_flow_kgh\":");
    AppendFixed(out, s.fuel_flow_kgh, 1);
    out.append(",\"gross_weight_kg\":");
    AppendFixed(out, s.gross_weight_kg, 1);
    out.append(",\"fuel_weight_kg\":");
    AppendFixed(out, s.fuel_weight_kg, 1);
    out.append(",\"payload_kg\":");
    AppendFixed(out, s.payload_kg, 1);
    out.append(",\"empty_weight_kg\":");
    AppendFixed(out, s.empty_weight_kg, 1);
    out.append(",\"com1_active_mhz\":");
    AppendFixed(out, s.com1_active_mhz, 3);
    out.append(",\"com1_standby_mhz\":");
    AppendFixed(out, s.com1_standby_mhz, 3);
    out.append(",\"com2_active_mhz\":");
    AppendFixed(out, s.com2_active_mhz, 3);
    out.append(",\"com2_standby_mhz\":");
    AppendFixed(out, s.com2_standby_mhz, 3);
    out.append(",\"transponder\":");
    AppendInteger(out, s.transponder);
    out.append(",\"slew_mode\":");
    AppendBool(out, s.slew_mode);
    out.append(",\"sim_rate\":");
    AppendFixed(out, s.sim_rate, 2);
    out.append(",\"sim_paused\":");
    AppendBool(out, s.sim_paused);
    out.push_back('}');
}

std::string EncodeTelemetryJson(const TelemetrySample& sample) {
    std::string out;
    EncodeTelemetryJson(sample, out);
    return out;
}

}  // namespace vantorra
