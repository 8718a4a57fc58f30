// The seven runway members as the tick writes them: null until there is an
// event and an index, the landing's track taken from its heading less the
// crab, resolved again for a new landing, null again for a new flight.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "airports/runway_members.h"
#include "truth_index.h"

namespace {

using testairports::IndexOf;
using testairports::kTruthCases;
using testairports::kTruthFile;

const std::string kNone =
    R"({,"touchdown_airport":null,"touchdown_runway":null,"touchdown_distance_m":null,)"
    R"("touchdown_centerline_m":null,"touchdown_runway_remaining_m":null,"takeoff_airport":null,"takeoff_runway":null})";

class RunwayMembers : public ::testing::Test {
protected:
    void SetUp() override { vantorra::ForgetRunwayMembers(); }
    void TearDown() override { vantorra::ForgetRunwayMembers(); }

    std::string Members(const vantorra::AirportIndex* ready) const {
        std::string out = "{}";
        vantorra::AppendRunwayMembers(ready, touchdown, record, out);
        return out;
    }

    // A landing at a truth case's position, the nose `crab` degrees right of the track.
    void Land(const testairports::TruthCase& c, float crab, int count = 1) {
        touchdown.count = count;
        touchdown.lat = c.lat;
        touchdown.lon = c.lon;
        touchdown.heading = static_cast<float>(c.track) + crab;
        touchdown.crab_deg = crab;
    }

    vantorra::AirportIndex index = IndexOf(kTruthFile);
    vantorra::TouchdownRecord touchdown;
    vantorra::FlightRecord record;
};

TEST_F(RunwayMembers, NullUntilThereIsAnEventAndAnIndex) {
    EXPECT_EQ(Members(nullptr), kNone);
    EXPECT_EQ(Members(&index), kNone);  // no landing, no take-off yet
    Land(kTruthCases[0], 0.0f);
    EXPECT_EQ(Members(nullptr), kNone);  // the index not ready
    // Ready later: resolved then, from what was kept at the contact.
    EXPECT_EQ(Members(&index),
              R"({,"touchdown_airport":"EDDL","touchdown_runway":"05R","touchdown_distance_m":500,)"
              R"("touchdown_centerline_m":3.0,"touchdown_runway_remaining_m":2199,"takeoff_airport":null,"takeoff_runway":null})");
}

TEST_F(RunwayMembers, ACrabbedLandingIsPlacedByItsTrackNotItsNose) {
    // 35 degrees of crab: the nose is outside the 30, the track on the runway.
    Land(kTruthCases[1], 35.0f);
    EXPECT_NE(Members(&index).find(R"("touchdown_runway":"23L")"), std::string::npos) << Members(&index);
    // Without a velocity the crab is not a number: the heading is all there is.
    vantorra::ForgetRunwayMembers();
    touchdown.crab_deg = std::nanf("");
    EXPECT_EQ(Members(&index), kNone);
}

TEST_F(RunwayMembers, TheTakeOffsRunwayAndANewLandingAndANewFlight) {
    const testairports::TruthCase& ksfo = kTruthCases[14];  // on 28R at its displaced threshold
    ASSERT_STREQ(ksfo.runway, "28R");
    record.takeoff = true;
    record.takeoff_lat = ksfo.lat;
    record.takeoff_lon = ksfo.lon;
    record.takeoff_track = static_cast<float>(ksfo.track);
    EXPECT_EQ(Members(&index),
              R"({,"touchdown_airport":null,"touchdown_runway":null,"touchdown_distance_m":null,)"
              R"("touchdown_centerline_m":null,"touchdown_runway_remaining_m":null,"takeoff_airport":"KSFO","takeoff_runway":"28R"})");
    Land(kTruthCases[0], 2.0f);
    EXPECT_NE(Members(&index).find(R"("touchdown_runway":"05R")"), std::string::npos);
    // A second landing of the flight, on grass: resolved anew, not on a runway.
    Land(kTruthCases[4], 0.0f, 2);
    EXPECT_NE(Members(&index).find(R"("touchdown_airport":null,"touchdown_runway":null,"touchdown_distance_m":null)"),
              std::string::npos);
    // A new flight: nothing yet.
    touchdown = vantorra::TouchdownRecord();
    record = vantorra::FlightRecord();
    EXPECT_EQ(Members(&index), kNone);
}

}  // namespace
