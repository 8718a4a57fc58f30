#include "telemetry/extended_json.h"

#include <cstdint>

#include "telemetry/format.h"
#include "telemetry/json.h"
#include "version.h"

namespace vantorra {

namespace {

// The fourteen members at their longest: key literals with their commas
// (about 270 bytes), two 11-character integers, nine float numbers of at
// most 45 characters, two coordinates and "false".
constexpr std::size_t kTouchdownPartMax = 280 + 2 * 11 + 9 * 45 + 2 * kFixedTextMax + 5;

void AppendValue(std::string& out, bool known, float value, int decimals) {
    if (!known) {
        out.append("null", 4);
        return;
    }
    AppendFixed(out, value, decimals);
}

// A coordinate needs its six decimals of the double the host gives: a float
// holds a latitude only to about 4 metres.
void AppendCoordinate(std::string& out, bool known, double value) {
    if (!known) {
        out.append("null", 4);
        return;
    }
    AppendFixedDouble(out, value, 6);
}

}  // namespace

void EncodeExtendedTelemetryJson(const TelemetrySample& sample, const TouchdownRecord& t, std::string& out) {
    EncodeTelemetryJson(sample, out);
    AppendTouchdownMembers(t, out);
}

void AppendTouchdownMembers(const TouchdownRecord& t, std::string& out) {
    // The classic text always ends in its closing brace; the touchdown
    // members go in front of it.
    if (!out.empty() && out.back() == '}') out.pop_back();
    out.reserve(out.size() + kTouchdownPartMax + 1);
    const bool known = t.count > 0;

    out.append(",\"touchdown_count\":");
    AppendInteger(out, t.count);
    out.append(",\"touchdown_fpm\":");
    AppendValue(out, known, t.fpm, 1);
    out.append(",\"touchdown_g\":");
    AppendValue(out, known, t.g, 2);
    out.append(",\"touchdown_ias_kts\":");
    AppendValue(out, known, t.ias_kts, 1);
    out.append(",\"touchdown_gs_kts\":");
    AppendValue(out, known, t.gs_kts, 1);
    out.append(",\"touchdown_pitch_deg\":");
    AppendValue(out, known, t.pitch_deg, 2);
    out.append(",\"touchdown_roll_deg\":");
    AppendValue(out, known, t.roll_deg, 2);
    out.append(",\"touchdown_crab_deg\":");
    AppendValue(out, known, t.crab_deg, 2);
    out.append(",\"touchdown_heading\":");
    AppendValue(out, known, t.heading, 2);
    out.append(",\"touchdown_lat\":");
    AppendCoordinate(out, known, t.lat);
    out.append(",\"touchdown_lon\":");
    AppendCoordinate(out, known, t.lon);
    out.append(",\"touchdown_bounces\":");
    if (known) {
        AppendInteger(out, t.bounces);
    } else {
        out.append("null", 4);
    }
    out.append(",\"touchdown_zulu_sec\":");
    AppendValue(out, known, t.zulu_sec, 1);
    out.append(",\"touchdown_settled\":");
    if (!known) {
        out.append("null", 4);
    } else if (t.settled) {
        out.append("true", 4);
    } else {
        out.append("false", 5);
    }
    out.push_back('}');
}

std::string EncodeExtendedTelemetryJson(const TelemetrySample& sample, const TouchdownRecord& touchdown) {
    std::string out;
    EncodeExtendedTelemetryJson(sample, touchdown, out);
    return out;
}

void AppendPluginVersionMember(std::string& out) {
    // Digits and dots only: no character of it needs quoting.
    static constexpr std::string_view kMember = ",\"plugin_version\":\"" VANTORRA_VERSION "\"}";
    if (!out.empty() && out.back() == '}') out.pop_back();
    out.append(kMember.data(), kMember.size());
}

}  // namespace vantorra
