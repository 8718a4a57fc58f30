/*
 * Builds a grid index of runways: each runway is listed under the latitude and longitude cells it
 * reaches into, with the same key that CellKeyOf gives for a position. BeginAirport opens an
 * airport, and SetIcaoCode and AddRunway then fill in the one last opened; current_ says whether
 * there is one, so rows after a rejected airport are dropped. Finish comes last: it sorts the
 * cells and frees the table that BeginAirport needs to spot duplicate ids.
 */
#include "airports/airport_index.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace vantorra {

namespace {

constexpr std::int32_t kRows = static_cast<std::int32_t>(180LL * 10000000 / kCellE7);
// The product, 3600000000, does not fit in 32 signed bits, so it is formed as long long and
// narrowed only after the division.
constexpr std::int32_t kColumns = static_cast<std::int32_t>(360LL * 10000000 / kCellE7);
constexpr double kCellDeg = kCellE7 / 1e7;
// A runway reaching into more cells than this lies so near a pole that a
// cell is a few hundred metres across; it is kept but not found. A runway
// is at most 20 km long (the parser's bound), so everywhere else it reaches
// into a few cells, and a hostile file's runways cost at most this many
// cells each.
constexpr std::int64_t kMostCellsPerRunway = 16;

std::uint32_t Hash(std::string_view id) {
    std::uint32_t h = 2166136261u;
    for (char c : id) h = (h ^ static_cast<unsigned char>(c)) * 16777619u;
    return h;
}

// Cuts longer text at most bytes and always ends it with a zero, so out needs room for most + 1.
void CopyText(char* out, std::string_view text, std::size_t most) {
    const std::size_t n = text.size() < most ? text.size() : most;
    std::memcpy(out, text.data(), n);
    out[n] = '\0';
}

std::int32_t Row(double latDeg) {
    const auto r = static_cast<std::int32_t>(std::floor((latDeg + 90.0) / kCellDeg));
    // Latitude 90 works out as kRows, one past the last row, and is held in the last one.
    return r < 0 ? 0 : (r >= kRows ? kRows - 1 : r);
}

std::int32_t Column(double lonDeg) {
    auto c = static_cast<std::int64_t>(std::floor((lonDeg + 180.0) / kCellDeg)) % kColumns;
    // The remainder of a negative number is negative in C++, so it is lifted back into range;
    // longitude 180 wraps to column 0, where -180 lies.
    if (c < 0) c += kColumns;
    return static_cast<std::int32_t>(c);
}

}  // namespace

std::uint32_t AirportIndex::CellKeyOf(double latDeg, double lonDeg) {
    if (!(latDeg == latDeg) || !(lonDeg == lonDeg)) return 0xFFFFFFFFu;
    return static_cast<std::uint32_t>(Row(latDeg)) * kColumns + static_cast<std::uint32_t>(Column(lonDeg));
}

// Linear probing over a table whose size is a power of two, which lets the mask stand in for a
// remainder. An entry is an airport's index plus one, and 0 marks a free slot. The loop ends only
// because the table always has free slots; slot is written only when the id is new.
bool AirportIndex::Seen(std::string_view id, std::uint32_t* slot) const {
    const std::size_t mask = seen_.size() - 1;
    for (std::size_t i = Hash(id) & mask;; i = (i + 1) & mask) {
        const std::uint32_t at = seen_[i];
        if (at == 0) {
            *slot = static_cast<std::uint32_t>(i);
            return false;
        }
        if (id == airports_[at - 1].id) return true;
    }
}

void AirportIndex::GrowSeen() {
    std::vector<std::uint32_t> grown(seen_.empty() ? 1024 : seen_.size() * 2, 0);
    const std::size_t mask = grown.size() - 1;
    for (std::uint32_t at : seen_) {
        if (at == 0) continue;
        // The mask has changed, so every id is placed anew.
        std::size_t i = Hash(airports_[at - 1].id) & mask;
        while (grown[i] != 0) i = (i + 1) & mask;
        grown[i] = at;
    }
    seen_.swap(grown);
}

AirportIndex::Added AirportIndex::BeginAirport(std::string_view id, std::int32_t elevationFt) {
    current_ = false;
    // Kept under half full, so that a probe ends soon.
    if ((airports_.size() + 1) * 2 > seen_.size()) GrowSeen();
    std::uint32_t slot = 0;
    // Looked up after any growth, since growing moves the entries and would leave slot pointing at
    // the wrong place.
    if (Seen(id, &slot)) return Added::Duplicate;
    if (airports_.size() >= kMaxAirports) {
        airportsFull_ = true;
        return Added::Full;
    }
    IndexedAirport a;
    CopyText(a.id, id, kAptMaxIdBytes);
    a.elevation_ft = elevationFt;
    airports_.push_back(a);
    seen_[slot] = static_cast<std::uint32_t>(airports_.size());
    current_ = true;
    return Added::Kept;
}

void AirportIndex::EndAirport() {
    current_ = false;
}

void AirportIndex::SetIcaoCode(std::string_view code) {
    if (current_) CopyText(airports_.back().icao, code, kAptMaxIdBytes);
}

bool AirportIndex::AddRunway(const AptRow& row) {
    // Dropping a row of a rejected airport is no failure; false is kept for the runway cap.
    if (!current_) return true;
    if (runways_.size() >= kMaxRunways) {
        runwaysFull_ = true;
        return false;
    }
    IndexedRunway r;
    for (int e = 0; e < 2; ++e) {
        r.ends[e].lat_e7 = row.ends[e].lat_e7;
        r.ends[e].lon_e7 = row.ends[e].lon_e7;
        r.ends[e].displaced_cm = row.kind == AptRowKind::WaterRunway ? 0 : row.ends[e].displaced_cm;
        CopyText(r.ends[e].designator, row.ends[e].designator, kAptMaxDesignatorBytes);
    }
    r.width_cm = row.width_cm;
    r.airport = static_cast<std::uint32_t>(airports_.size() - 1);
    r.water = row.kind == AptRowKind::WaterRunway;
    const auto index = static_cast<std::uint32_t>(runways_.size());
    runways_.push_back(r);

    // Every cell the widened rectangle's bounds reach into; the far end's
    // longitude taken on the near end's side of the antimeridian.
    const double lat0 = r.ends[0].lat_e7 / 1e7, lat1 = r.ends[1].lat_e7 / 1e7;
    const double lon0 = r.ends[0].lon_e7 / 1e7;
    double lon1 = r.ends[1].lon_e7 / 1e7;
    // From 179.99 to -179.99 the difference is -359.98, so the far end becomes 180.01 and the span
    // is 0.02 degrees, not nearly the whole globe.
    if (lon1 - lon0 > 180.0) lon1 -= 360.0;
    if (lon1 - lon0 < -180.0) lon1 += 360.0;
    // A metre of slack over the margin for the plane's approximation.
    const double reach = r.width_cm / 200.0 + kRunwayMarginM + 1.0;
    const double dLat = reach / 110000.0;
    // The end farther from the equator has the shorter degree of longitude, so its cosine gives
    // the wider, sufficient reach.
    double c = std::cos(std::max(std::fabs(lat0), std::fabs(lat1)) * 3.14159265358979323846 / 180.0);
    if (c < 1e-6) c = 1e-6;
    const double dLon = reach / (111000.0 * c);
    const std::int32_t rowLo = Row(std::min(lat0, lat1) - dLat), rowHi = Row(std::max(lat0, lat1) + dLat);
    const auto colLo = static_cast<std::int64_t>(std::floor((std::min(lon0, lon1) - dLon + 180.0) / kCellDeg));
    auto colHi = static_cast<std::int64_t>(std::floor((std::max(lon0, lon1) + dLon + 180.0) / kCellDeg));
    if (colHi - colLo >= kColumns) colHi = colLo + kColumns - 1;
    // The runway is already stored, so it stays in runways_ without cells: 2 rows by 9 columns
    // make 18, over the limit of 16.
    if (static_cast<std::int64_t>(rowHi - rowLo + 1) * (colHi - colLo + 1) > kMostCellsPerRunway) return true;
    for (std::int32_t row2 = rowLo; row2 <= rowHi; ++row2) {
        for (std::int64_t col = colLo; col <= colHi; ++col) {
            // Columns were left unwrapped so that the loop could run across the antimeridian; here
            // kColumns becomes 0 and -1 the last column.
            std::int64_t wrapped = col % kColumns;
            if (wrapped < 0) wrapped += kColumns;
            cells_.push_back(Cell{static_cast<std::uint32_t>(row2) * kColumns + static_cast<std::uint32_t>(wrapped), index});
        }
    }
    return true;
}

void AirportIndex::Finish() {
    current_ = false;
    // Puts the runways of one cell side by side, in the order they were added.
    std::sort(cells_.begin(), cells_.end(),
              [](const Cell& a, const Cell& b) { return a.key != b.key ? a.key < b.key : a.runway < b.runway; });
    // Swapping with an empty vector releases the memory, which clear() would keep.
    std::vector<std::uint32_t>().swap(seen_);
    airports_.shrink_to_fit();
    runways_.shrink_to_fit();
    cells_.shrink_to_fit();
}

std::size_t AirportIndex::Bytes() const {
    return sizeof *this + airports_.capacity() * sizeof(IndexedAirport) +
           runways_.capacity() * sizeof(IndexedRunway) + cells_.capacity() * sizeof(Cell) +
           seen_.capacity() * sizeof(std::uint32_t);
}

}  // namespace vantorra
