// What the plugin keeps of the simulator's airport files: each airport's ID,
// ICAO code and elevation, and each runway's two ends (the physical ends on
// the centreline, to about a centimetre), displaced thresholds and width;
// and a grid of cells over the earth that lists the runways reaching into
// each, so that a lookup looks at the few runways of one cell.
//
// Built by the reader's thread one row after another, then finished and
// handed to the host's thread, which only reads it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "airports/apt_row.h"

namespace vantorra {

// A hostile file could list airports without end; more than X-Plane 12's
// 35,000-odd airports with room to spare, and their runways.
constexpr std::size_t kMaxAirports = 100000;
constexpr std::size_t kMaxRunways = 200000;
// Metres a runway's rectangle is widened by on each side and beyond each
// end when it is matched: a main gear a wheel's width off the edge, or the
// contact a few metres before the pavement, is still that runway's.
constexpr double kRunwayMarginM = 10.0;
// The grid's cells, in degrees times 10^7: a quarter degree, so that a
// runway reaches into a few cells and a cell holds a few dozen runways
// where airports crowd.
constexpr std::int32_t kCellE7 = 2500000;

struct IndexedAirport {
    char id[kAptMaxIdBytes + 1] = {};
    char icao[kAptMaxIdBytes + 1] = {};  // empty when the file gives none
    std::int32_t elevation_ft = 0;
    // The code the member carries: the ICAO code where the file gives one, else the ID.
    const char* Code() const { return icao[0] != '\0' ? icao : id; }
};

struct IndexedRunwayEnd {
    std::int32_t lat_e7 = 0, lon_e7 = 0;  // the physical end on the centreline
    std::int32_t displaced_cm = 0;
    char designator[kAptMaxDesignatorBytes + 1] = {};
};

struct IndexedRunway {
    IndexedRunwayEnd ends[2];
    std::int32_t width_cm = 0;
    std::uint32_t airport = 0;  // into the airports
    bool water = false;
};

class AirportIndex {
public:
    enum class Added { Kept, Duplicate, Full };

    // The rows of one airport: a header, then its rows until the next header
    // or the end of its file. A second definition of an ID already kept,
    // from this file or an earlier one, is skipped with all its rows.
    Added BeginAirport(std::string_view id, std::int32_t elevationFt);
    void EndAirport();
    // For the airport begun last, when it was kept.
    void SetIcaoCode(std::string_view code);
    // A LandRunway or WaterRunway row of the airport begun last; false when
    // the runways are full (the row is then dropped).
    bool AddRunway(const AptRow& row);
    // Sorts the grid and gives back what only the building needed. No rows after it.
    void Finish();

    std::size_t AirportCount() const { return airports_.size(); }
    std::size_t RunwayCount() const { return runways_.size(); }
    const IndexedAirport& Airport(std::size_t i) const { return airports_[i]; }
    const IndexedRunway& Runway(std::size_t i) const { return runways_[i]; }
    bool AirportsFull() const { return airportsFull_; }
    bool RunwaysFull() const { return runwaysFull_; }

    // The runways whose rectangle, widened by the matching margin, may hold
    // the position: those listed in its cell. Allocates nothing.
    template <typename Each>
    void ForEachRunwayNear(double latDeg, double lonDeg, Each&& each) const {
        const std::uint32_t key = CellKeyOf(latDeg, lonDeg);
        std::size_t lo = 0, hi = cells_.size();
        while (lo < hi) {
            const std::size_t mid = lo + (hi - lo) / 2;
            if (cells_[mid].key < key) lo = mid + 1; else hi = mid;
        }
        for (std::size_t i = lo; i < cells_.size() && cells_[i].key == key; ++i) each(runways_[cells_[i].runway]);
    }

    // Bytes held, counted by capacities: what the index costs the simulator's
    // process. At most kMaxRunways * 16 grid entries of 8 bytes besides the
    // airports and runways, whatever a file holds.
    std::size_t Bytes() const;

    static std::uint32_t CellKeyOf(double latDeg, double lonDeg);

private:
    struct Cell {
        std::uint32_t key;
        std::uint32_t runway;
    };

    bool Seen(std::string_view id, std::uint32_t* slot) const;
    void GrowSeen();

    std::vector<IndexedAirport> airports_;
    std::vector<IndexedRunway> runways_;
    std::vector<Cell> cells_;
    // Open addressing over the airports' IDs (index + 1, 0 empty), while building.
    std::vector<std::uint32_t> seen_;
    bool current_ = false;  // the airport begun last was kept
    bool airportsFull_ = false, runwaysFull_ = false;
};

}  // namespace vantorra
