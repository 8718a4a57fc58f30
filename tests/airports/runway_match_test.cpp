// The runway match against truths computed on the ellipsoid by an
// independent geodesic library (runway_truth.py): each end of EDDL 05R/23L
// and KSFO 10L/28R, short of the threshold and in the displaced area, either
// side of the centreline and off it, crossing and parallel runways, the
// track's 30 degrees, the nearer of two thresholds, a runway across the
// antimeridian and a water runway.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <string_view>

#include "airports/airport_index.h"
#include "airports/apt_row.h"
#include "airports/runway_match.h"
#include "truth_index.h"

namespace {

using testairports::IndexOf;
using testairports::kTruthCases;
using testairports::kTruthFile;
using testairports::TruthCase;

TEST(RunwayMatch, EveryCaseGivesTheGeodesicTruthToTheCentimetre) {
    const vantorra::AirportIndex index = IndexOf(kTruthFile);
    ASSERT_EQ(index.RunwayCount(), 9u);
    for (const TruthCase& c : kTruthCases) {
        SCOPED_TRACE(c.name);
        vantorra::RunwayMatch m;
        const bool found = vantorra::MatchRunway(index, c.lat, c.lon, c.track, &m);
        if (c.airport == nullptr) {
            EXPECT_FALSE(found) << "matched " << (found ? m.runway->ends[m.end].designator : "");
            continue;
        }
        ASSERT_TRUE(found);
        EXPECT_STREQ(m.airport->Code(), c.airport);
        EXPECT_STREQ(m.runway->ends[m.end].designator, c.runway);
        EXPECT_NEAR(m.distance_m, c.distance, 0.01);
        EXPECT_NEAR(m.centerline_m, c.centerline, 0.01);
        EXPECT_NEAR(m.remaining_m, c.remaining, 0.01);
    }
}

TEST(RunwayMatch, NothingWithoutATrackOrAPositionOrRunways) {
    const vantorra::AirportIndex index = IndexOf(kTruthFile);
    const TruthCase& on = kTruthCases[0];
    vantorra::RunwayMatch m;
    EXPECT_TRUE(vantorra::MatchRunway(index, on.lat, on.lon, on.track, &m));
    EXPECT_FALSE(vantorra::MatchRunway(index, on.lat, on.lon, std::nan(""), &m));
    EXPECT_FALSE(vantorra::MatchRunway(index, std::nan(""), on.lon, on.track, &m));
    EXPECT_FALSE(vantorra::MatchRunway(index, on.lat, std::nan(""), on.track, &m));
    // A track given as -307 degrees is 53: the same direction.
    EXPECT_TRUE(vantorra::MatchRunway(index, on.lat, on.lon, on.track - 360.0, &m));
    vantorra::AirportIndex empty;
    empty.Finish();
    EXPECT_FALSE(vantorra::MatchRunway(empty, on.lat, on.lon, on.track, &m));
}

}  // namespace
