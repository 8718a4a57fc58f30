// The runway truths (runway_truth.inc, from geographiclib's geodesics) and
// their fixture's rows put straight into an index, as the reader would.
#pragma once

#include <gtest/gtest.h>

#include <string_view>

#include "airports/airport_index.h"
#include "airports/apt_row.h"

namespace testairports {

struct TruthCase {
    const char* name;
    double lat, lon, track;
    const char* airport;  // null: no runway holds the position
    const char* runway;
    double distance, centerline, remaining;
};

#include "runway_truth.inc"

inline vantorra::AirportIndex IndexOf(std::string_view text) {
    vantorra::AirportIndex index;
    text.remove_prefix(text.find('\n') + 1);  // the file's "I"
    while (!text.empty()) {
        const std::size_t eol = text.find('\n');
        const vantorra::AptRow row = vantorra::ParseAptRow(text.substr(0, eol));
        text.remove_prefix(eol == std::string_view::npos ? text.size() : eol + 1);
        switch (row.kind) {
        case vantorra::AptRowKind::Airport: index.BeginAirport(row.id, row.elevation_ft); break;
        case vantorra::AptRowKind::IcaoCode: index.SetIcaoCode(row.id); break;
        case vantorra::AptRowKind::LandRunway:
        case vantorra::AptRowKind::WaterRunway: index.AddRunway(row); break;
        case vantorra::AptRowKind::Malformed: ADD_FAILURE() << row.reason; break;
        default: break;
        }
    }
    index.Finish();
    return index;
}

}  // namespace testairports
