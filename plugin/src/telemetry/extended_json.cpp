#include "telemetry/extended_json.h"

#include <charconv>
#include <cstdint>

#include "telemetry/json.h"

namespace vantorra {

namespace {

// The five members at their longest: key literals with their commas (95
// bytes), an 11-character count and four numbers of at most 45 characters.
constexpr std::size_t kTouchdownPartMax = 95 + 11 + 4 * 45;

void AppendValue(std::string& out, bool known, float value, int decimals) {
    if (!known) {
        out.append("null", 4);
        return;
    }
    AppendFixed(out, value, decimals);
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
    char count[16];
    const std::to_chars_result r = std::to_chars(count, count + sizeof count, t.count);
    out.append(count, static_cast<std::size_t>(r.ptr - count));
    out.append(",\"touchdown_fpm\":");
    AppendValue(out, known, t.fpm, 1);
    out.append(",\"touchdown_g\":");
    AppendValue(out, known, t.g, 2);
    out.append(",\"touchdown_ias_kts\":");
    AppendValue(out, known, t.ias_kts, 1);
    out.append(",\"touchdown_pitch_deg\":");
    AppendValue(out, known, t.pitch_deg, 2);
    out.push_back('}');
}

std::string EncodeExtendedTelemetryJson(const TelemetrySample& sample, const TouchdownRecord& touchdown) {
    std::string out;
    EncodeExtendedTelemetryJson(sample, touchdown, out);
    return out;
}

}  // namespace vantorra
