// ParseAptRow on any bytes: a row it keeps is within the ranges the reader
// relies on, its views lie inside the line, and its numbers are the fields'
// decimals as the C library reads them; anything else is ignored or named
// malformed. The fields are split here on their own, not with the parser's.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "airports/apt_row.h"
#include "check.h"

namespace {

std::vector<std::string> Fields(std::string_view line) {
    std::vector<std::string> out;
    std::string cur;
    for (char c : line) {
        if (c == ' ' || c == '\t') {
            if (!cur.empty()) out.push_back(cur);
            cur.clear();
        } else {
            cur.push_back(c);
        }
    }
    if (!cur.empty()) out.push_back(cur);
    return out;
}

bool Inside(std::string_view view, std::string_view line) {
    return view.empty() || (view.data() >= line.data() && view.data() + view.size() <= line.data() + line.size());
}

// The C library's reading of a decimal field, scaled: within one unit of the
// parser's exact rounding (long double carries 18 digits, not always 19).
void SameNumber(const std::string& field, int decimals, std::int64_t value) {
    const long double v = std::strtold(field.c_str(), nullptr) * std::pow(10.0L, decimals);
    FUZZ_CHECK(std::fabs(static_cast<double>(v - static_cast<long double>(value))) <= 1.0);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view line(reinterpret_cast<const char*>(data), size);
    const vantorra::AptRow row = vantorra::ParseAptRow(line);
    if (row.kind == vantorra::AptRowKind::Malformed) {
        FUZZ_CHECK(row.reason != nullptr && row.reason[0] != '\0');
        return 0;
    }
    // Past the bound nothing is kept, nor with a zero byte in it.
    std::string_view body = line;
    if (!body.empty() && body.back() == '\r') body.remove_suffix(1);
    FUZZ_CHECK(body.size() <= vantorra::kAptMaxLineBytes);
    FUZZ_CHECK(body.find('\0') == std::string_view::npos);
    FUZZ_CHECK(Inside(row.id, line));
    const std::vector<std::string> f = Fields(body);
    switch (row.kind) {
    case vantorra::AptRowKind::Airport:
        FUZZ_CHECK(f.size() >= 5);
        FUZZ_CHECK(row.code == 1 || row.code == 16 || row.code == 17);
        FUZZ_CHECK(std::atoi(f[0].c_str()) == row.code);
        FUZZ_CHECK(row.id.size() <= vantorra::kAptMaxIdBytes && row.id == f[4]);
        FUZZ_CHECK(row.elevation_ft >= -2000 && row.elevation_ft <= 30000);
        SameNumber(f[1], 0, row.elevation_ft);
        break;
    case vantorra::AptRowKind::IcaoCode:
        FUZZ_CHECK(f.size() >= 3 && f[1] == "icao_code" && row.id == f[2]);
        FUZZ_CHECK(row.id.size() <= vantorra::kAptMaxIdBytes);
        break;
    case vantorra::AptRowKind::LandRunway:
    case vantorra::AptRowKind::WaterRunway: {
        const bool land = row.kind == vantorra::AptRowKind::LandRunway;
        FUZZ_CHECK(f.size() >= (land ? 26u : 9u));
        FUZZ_CHECK(row.width_cm > 0 && row.width_cm <= vantorra::kAptMaxWidthCm);
        SameNumber(f[1], 2, row.width_cm);
        for (int e = 0; e < 2; ++e) {
            const std::size_t base = land ? 8 + 9 * e : 3 + 3 * e;
            const vantorra::AptRunwayEnd& end = row.ends[e];
            FUZZ_CHECK(Inside(end.designator, line) && end.designator == f[base]);
            FUZZ_CHECK(end.designator.size() <= vantorra::kAptMaxDesignatorBytes);
            FUZZ_CHECK(end.lat_e7 >= -900000000 && end.lat_e7 <= 900000000);
            FUZZ_CHECK(end.lon_e7 >= -1800000000 && end.lon_e7 <= 1800000000);
            SameNumber(f[base + 1], 7, end.lat_e7);
            SameNumber(f[base + 2], 7, end.lon_e7);
            FUZZ_CHECK(end.displaced_cm >= 0);
            if (land) {
                SameNumber(f[base + 3], 2, end.displaced_cm);
            } else {
                FUZZ_CHECK(end.displaced_cm == 0);
            }
        }
        FUZZ_CHECK(row.ends[0].lat_e7 != row.ends[1].lat_e7 || row.ends[0].lon_e7 != row.ends[1].lon_e7);
        break;
    }
    case vantorra::AptRowKind::End:
        FUZZ_CHECK(!f.empty());
        break;
    default:
        break;
    }

    // The number reader alone, on the input as one field.
    for (int decimals : {0, 2, 7}) {
        std::int64_t v = 0;
        if (vantorra::ParseAptFixed(line, decimals, &v)) {
            const std::string text(line);
            FUZZ_CHECK(text.find_first_not_of("+-.0123456789") == std::string::npos);
            SameNumber(text, decimals, v);
        }
    }
    return 0;
}
