/*
 * Turns one line of text into an AptRow without allocating. ParseAptRow reads the row code first
 * and returns at once for codes it does not keep; for the others Split cuts the line into fields,
 * and small parsers check them and give back a reason when one is off. Numbers go through
 * ParseAptFixed, which works in scaled integers. The kind of a kept row is set after its checks
 * have passed; a Malformed row may still hold fields filled before the fault.
 */
#include "airports/apt_row.h"

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>

namespace vantorra {

namespace {

constexpr std::int64_t kE7 = 10000000;
constexpr int kFieldsLand = 26;   // 100 and 25 fields after it
constexpr int kFieldsWater = 9;   // 101 width buoys, then twice id lat lon
constexpr int kFieldsAirport = 5; // 1 elevation 0 0 ID, the name may be missing

bool Space(char c) {
    return c == ' ' || c == '\t';
}

// Splits the line into at most kMax fields; counts all of them.
struct Fields {
    // As many as kFieldsLand; the highest index read below is 20, the second end's displaced
    // threshold. Further words, as in a long airport name, are counted but not stored.
    static constexpr int kMax = 26;
    std::string_view at[kMax];
    int count = 0;
};

// Count has to start at 0. A run of blanks is one separator, so no stored field is empty.
void Split(std::string_view line, Fields& f) {
    std::size_t i = 0;
    const std::size_t n = line.size();
    while (i < n) {
        while (i < n && Space(line[i])) ++i;
        if (i == n) break;
        const std::size_t start = i;
        while (i < n && !Space(line[i])) ++i;
        if (f.count < Fields::kMax) f.at[f.count] = line.substr(start, i - start);
        ++f.count;
    }
}

bool ParseInt(std::string_view text, int* out) {
    std::int64_t v = 0;
    // A point is refused because ParseAptFixed would round: "98.7" would become 99, the end of the
    // file.
    if (text.find('.') != std::string_view::npos || !ParseAptFixed(text, 0, &v)) return false;
    if (v < std::numeric_limits<int>::min() || v > std::numeric_limits<int>::max()) return false;
    *out = static_cast<int>(v);
    return true;
}

AptRow Fault(AptRow row, const char* reason) {
    row.kind = AptRowKind::Malformed;
    row.reason = reason;
    return row;
}

// Fills an end from its designator, latitude and longitude fields; the reason when one is off.
const char* ParseEnd(std::string_view designator, std::string_view lat, std::string_view lon, AptRunwayEnd& end) {
    if (designator.size() > kAptMaxDesignatorBytes) return "runway designator too long";
    std::int64_t la = 0, lo = 0;
    if (!ParseAptFixed(lat, 7, &la) || !ParseAptFixed(lon, 7, &lo)) return "latitude or longitude not a number";
    // The limits also make the casts below fit: 180 degrees is 1,800,000,000, under the int32
    // maximum of 2,147,483,647.
    if (la < -90 * kE7 || la > 90 * kE7) return "latitude outside -90..90";
    if (lo < -180 * kE7 || lo > 180 * kE7) return "longitude outside -180..180";
    end.designator = designator;
    end.lat_e7 = static_cast<std::int32_t>(la);
    end.lon_e7 = static_cast<std::int32_t>(lo);
    return nullptr;
}

const char* ParseWidth(std::string_view text, std::int32_t* out) {
    std::int64_t cm = 0;
    if (!ParseAptFixed(text, 2, &cm)) return "runway width not a number";
    // Judged after rounding: "45.72" gives 4572, while "0.004" gives 0 and is refused.
    if (cm <= 0 || cm > kAptMaxWidthCm) return "runway width out of range";
    *out = static_cast<std::int32_t>(cm);
    return nullptr;
}

// Centimetres between the two ends on a sphere: enough to tell a displaced
// threshold that lies beyond the far end.
double LengthCm(const AptRunwayEnd& a, const AptRunwayEnd& b) {
    constexpr double kRadians = 3.14159265358979323846 / 180.0 / 1e7;
    const double la1 = a.lat_e7 * kRadians, la2 = b.lat_e7 * kRadians;
    // Subtracted as doubles: from -180 to 180 degrees the difference is 3,600,000,000, too much
    // for an int32.
    double dlon = (static_cast<double>(b.lon_e7) - a.lon_e7) * kRadians;
    // Takes the short way round: from 179.99 to -179.99 is -359.98 degrees, which becomes 0.02.
    if (dlon > 3.14159265358979323846) dlon -= 2 * 3.14159265358979323846;
    if (dlon < -3.14159265358979323846) dlon += 2 * 3.14159265358979323846;
    const double s = std::sin((la2 - la1) / 2), t = std::sin(dlon / 2);
    const double h = s * s + std::cos(la1) * std::cos(la2) * t * t;
    // Rounding could lift h just above 1, where asin gives NaN.
    return 2.0 * 6371008.8 * 100.0 * std::asin(std::sqrt(h < 1.0 ? h : 1.0));
}

}  // namespace

// Builds the magnitude digit by digit as an integer. With 7 decimals "6.748720175" keeps 67487201,
// sees the 7 that follows and gives 67487202. On false, out is left untouched.
bool ParseAptFixed(std::string_view text, int decimals, std::int64_t* out) {
    std::size_t i = 0;
    bool negative = false;
    if (i < text.size() && (text[i] == '-' || text[i] == '+')) {
        negative = text[i] == '-';
        ++i;
    }
    // Up to 18 digits in all fit an int64 with room for the rounding.
    std::int64_t value = 0;
    int digits = 0, kept = 0;
    bool any = false, point = false, roundUp = false, cut = false;
    for (; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '.') {
            if (point) return false;
            point = true;
            continue;
        }
        if (c < '0' || c > '9') return false;
        any = true;
        if (point && kept == decimals) {
            // The first digit past the scale decides the rounding; the rest only need to be digits.
            if (!cut) roundUp = c >= '5';
            cut = true;
            continue;
        }
        // Zeros after the point are not skipped, because each uses up a decimal: "0.05" with 2
        // decimals has to give 5.
        if (value == 0 && c == '0' && !point) {
            continue;  // leading zeros: "006.74872017"
        }
        if (++digits > 18) return false;
        value = value * 10 + (c - '0');
        if (point) ++kept;
    }
    if (!any) return false;
    // Fills up missing decimals: "45.5" with 2 decimals goes from 455 to 4550. These zeros count
    // towards the 18 digits too.
    for (; kept < decimals; ++kept) {
        if (++digits > 18) return false;
        value *= 10;
    }
    // Done before the sign goes on, so that halves move away from zero: "-0.5" with 0 decimals
    // gives -1.
    if (roundUp) ++value;
    *out = negative ? -value : value;
    return true;
}

AptRow ParseAptRow(std::string_view line) {
    AptRow row;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (line.size() > kAptMaxLineBytes) return Fault(row, "line too long");
    // Comes before the code, so rows that would be ignored are faulted too. The index holds IDs as
    // zero-terminated text, which such a byte would cut short.
    if (std::memchr(line.data(), '\0', line.size()) != nullptr) return Fault(row, "zero byte in the line");
    // The code first: most of a file is rows the reader does not keep
    // (pavement nodes, taxi routes), which need no further split.
    std::size_t start = 0;
    while (start < line.size() && Space(line[start])) ++start;
    if (start == line.size()) return row;
    std::size_t end = start;
    while (end < line.size() && !Space(line[end])) ++end;
    if (!ParseInt(line.substr(start, end - start), &row.code)) return Fault(row, "row code not a number");
    // A code with a case in the switch has to be listed here too, or its rows are ignored before
    // they get there.
    if (row.code != 1 && row.code != 16 && row.code != 17 && row.code != 1302 && row.code != 100 &&
        row.code != 101 && row.code != 99) {
        return row;
    }
    Fields f;
    Split(line, f);
    switch (row.code) {
    case 1:
    case 16:
    case 17: {
        if (f.count < kFieldsAirport) return Fault(row, "too few fields");
        std::int64_t feet = 0;
        if (!ParseAptFixed(f.at[1], 0, &feet)) return Fault(row, "elevation not a number");
        if (feet < -2000 || feet > 30000) return Fault(row, "elevation out of range");
        row.elevation_ft = static_cast<std::int32_t>(feet);
        if (f.at[4].size() > kAptMaxIdBytes) return Fault(row, "airport ID too long");
        row.id = f.at[4];
        row.kind = AptRowKind::Airport;
        return row;
    }
    case 1302: {
        // Rows of this code with another key are ignored; an icao_code without its value is a
        // fault.
        if (f.count < 2 || f.at[1] != "icao_code") return row;
        if (f.count < 3) return Fault(row, "too few fields");
        if (f.at[2].size() > kAptMaxIdBytes) return Fault(row, "ICAO code too long");
        row.id = f.at[2];
        row.kind = AptRowKind::IcaoCode;
        return row;
    }
    case 100: {
        if (f.count < kFieldsLand) return Fault(row, "too few fields");
        if (const char* why = ParseWidth(f.at[1], &row.width_cm)) return Fault(row, why);
        for (int e = 0; e < 2; ++e) {
            // Each end has a block of 9 fields; its designator, latitude, longitude and displaced
            // threshold sit at 8 to 11 and at 17 to 20.
            const int base = 8 + 9 * e;
            if (const char* why = ParseEnd(f.at[base], f.at[base + 1], f.at[base + 2], row.ends[e])) {
                return Fault(row, why);
            }
            std::int64_t cm = 0;
            if (!ParseAptFixed(f.at[base + 3], 2, &cm)) return Fault(row, "displaced threshold not a number");
            if (cm < 0) return Fault(row, "displaced threshold negative");
            // Keeps the cast below in range; the comparison with the real length has to wait until
            // both ends are known.
            if (cm > std::numeric_limits<std::int32_t>::max()) return Fault(row, "displaced threshold longer than the runway");
            row.ends[e].displaced_cm = static_cast<std::int32_t>(cm);
        }
        const double length = LengthCm(row.ends[0], row.ends[1]);
        if (!(length > 0.0)) return Fault(row, "runway ends at the same place");
        if (length > kAptMaxLengthM * 100.0) return Fault(row, "runway longer than 20 km");
        // Summed as doubles, since two large int32 values could overflow. Thresholds of 1000 m and
        // 2500 m on a 3000 m runway make 350,000 cm against 300,000 and are refused.
        if (static_cast<double>(row.ends[0].displaced_cm) + row.ends[1].displaced_cm > length) {
            return Fault(row, "displaced threshold longer than the runway");
        }
        row.kind = AptRowKind::LandRunway;
        return row;
    }
    case 101: {
        if (f.count < kFieldsWater) return Fault(row, "too few fields");
        if (const char* why = ParseWidth(f.at[1], &row.width_cm)) return Fault(row, why);
        for (int e = 0; e < 2; ++e) {
            // Three fields for each end, at 3 to 5 and at 6 to 8. Field 2, the buoys, is not read.
            const int base = 3 + 3 * e;
            if (const char* why = ParseEnd(f.at[base], f.at[base + 1], f.at[base + 2], row.ends[e])) {
                return Fault(row, why);
            }
        }
        const double length = LengthCm(row.ends[0], row.ends[1]);
        if (!(length > 0.0)) return Fault(row, "runway ends at the same place");
        if (length > kAptMaxLengthM * 100.0) return Fault(row, "runway longer than 20 km");
        row.kind = AptRowKind::WaterRunway;
        return row;
    }
    case 99:
        row.kind = AptRowKind::End;
        return row;
    default:
        return row;
    }
}

}  // namespace vantorra
