// One line of an apt.dat file, as the airport reader needs it: the airport
// headers, the ICAO code where it differs from the ID, land and water
// runways, the file's end; every other row is ignored. A file is the
// pilot's (or any scenery author's), so a row either parses whole and within
// range or says why not; nothing is allocated, nothing is rounded twice.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace vantorra {

// Longer lines are faulty: no row the reader keeps comes near (an airport's
// name is the longest field), and the reader's carry buffer is this big.
constexpr std::size_t kAptMaxLineBytes = 1024;
// Longest airport ID and ICAO code kept (the Gateway's IDs are up to 7).
constexpr std::size_t kAptMaxIdBytes = 7;
// Longest runway designator ("05R", "N", "NE" on water).
constexpr std::size_t kAptMaxDesignatorBytes = 3;
// Widths above this are no runway: the widest water lanes are a few hundred metres.
constexpr std::int32_t kAptMaxWidthCm = 100000;
// Nor is anything longer than this: the longest paved runways are under 6 km.
constexpr double kAptMaxLengthM = 20000.0;

enum class AptRowKind : std::uint8_t {
    Ignored,      // a row the reader does not use, or a blank line
    Airport,      // 1, 16, 17
    IcaoCode,     // 1302 icao_code
    LandRunway,   // 100
    WaterRunway,  // 101
    End,          // 99
    Malformed,    // see reason
};

struct AptRunwayEnd {
    std::string_view designator;     // into the line
    std::int32_t lat_e7 = 0;         // degrees times 10^7, rounded half away from zero
    std::int32_t lon_e7 = 0;
    std::int32_t displaced_cm = 0;   // 0 on water
};

struct AptRow {
    AptRowKind kind = AptRowKind::Ignored;
    int code = 0;                    // the row code, where it is a number
    // Airport: the header's code (1, 16, 17), its elevation and ID.
    std::int32_t elevation_ft = 0;
    std::string_view id;             // the airport ID, or the ICAO code for IcaoCode
    // Runways.
    std::int32_t width_cm = 0;
    AptRunwayEnd ends[2];
    // Malformed: a static text, lower case, for the log.
    const char* reason = nullptr;
};

// Parses one line, without its line feed (a carriage return at its end is
// allowed). The views in the result point into line.
AptRow ParseAptRow(std::string_view line);

// A decimal number "[+-]digits[.digits]" scaled by 10^decimals and rounded
// half away from zero at the last kept digit, into out; false for anything
// else, or beyond what an int64 holds at that scale. Exact: no binary
// floating point on the way.
bool ParseAptFixed(std::string_view text, int decimals, std::int64_t* out);

}  // namespace vantorra
