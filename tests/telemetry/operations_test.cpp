// The flight operations' members through the stand-in host, with the datarefs
// each X-Plane version publishes by the simulator's own lists: which dataref
// each member is read from, null and the log's paths where a version has
// none, the transponder's words under both meanings, and the message text.
#include <algorithm>
#include <cmath>
#include <limits>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "standin.h"
#include "telemetry/operations.h"

namespace {

using vantorra::Flag;
using vantorra::OperationsSample;

const float kNaN = std::numeric_limits<float>::quiet_NaN();

std::vector<std::string> missing;
void Collect(const char* path) { missing.push_back(path); }

std::vector<std::string> Missing() {
    missing.clear();
    vantorra::ForEachMissingOperationsDataref(Collect);
    return missing;
}

OperationsSample Sample() {
    OperationsSample s;
    vantorra::SampleOperations(s);
    return s;
}

std::string Text(const OperationsSample& s) {
    std::string text = "{}";
    vantorra::AppendOperationsMembers(s, text);
    return text;
}

const char* BoundPath(int source) {
    const int c = vantorra::BoundOperationsCandidate(source);
    return c < 0 ? nullptr : vantorra::kOperationsRows[source].candidates[c].path;
}

class OperationsTest : public ::testing::Test {
protected:
    void TearDown() override { standin::ResetDatarefs(); }
    static void Publish(const char* version) {
        standin::ResetDatarefs();
        ASSERT_TRUE(standin::PublishXPlaneDatarefs(version));
        vantorra::BindOperations();
    }
};

// Where a version has a dataref the version means for a member, that one;
// where it lacks every candidate, the member is null and its paths are the
// start's log lines. By the lists: the wind at the aircraft and the air's
// temperature moved in 12.0.8, the crash flag came in 11.33 and the
// pushback tug only in 12.1.0.
TEST_F(OperationsTest, EachVersionBindsTheDatarefItMeansAndNamesWhatItLacks) {
    const std::string crash = "sim/flightmodel2/misc/has_crashed";
    const std::string tug = "sim/aircraft/overflow/pushback_attached";
    struct Case {
        const char* version;
        const char* wind;
        const char* temperature;
        bool twelveMeaning;
        std::vector<std::string> missing;
    };
    const std::string oldWind = "sim/weather/wind_speed_kt", newWind = "sim/weather/aircraft/wind_now_speed_msc";
    const std::string oldAir = "sim/weather/temperature_ambient_c";
    const std::string newAir = "sim/weather/aircraft/temperature_ambient_deg_c";
    const Case cases[] = {
        {"11.00", oldWind.c_str(), oldAir.c_str(), false, {crash, tug}},
        {"11.10", oldWind.c_str(), oldAir.c_str(), false, {crash, tug}},
        {"11.20", oldWind.c_str(), oldAir.c_str(), false, {crash, tug}},
        {"11.33", oldWind.c_str(), oldAir.c_str(), false, {tug}},
        {"11.40", oldWind.c_str(), oldAir.c_str(), false, {tug}},
        {"12.0.0", oldWind.c_str(), oldAir.c_str(), true, {tug}},
        {"12.0.8", newWind.c_str(), newAir.c_str(), true, {tug}},
        {"12.1.0", newWind.c_str(), newAir.c_str(), true, {}},
    };
    std::set<std::string> versions;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.version);
        versions.insert(c.version);
        Publish(c.version);
        EXPECT_STREQ(BoundPath(vantorra::kOpsWindSpeed), c.wind);
        EXPECT_STREQ(BoundPath(vantorra::kOpsOutsideAir), c.temperature);
        const std::string direction = BoundPath(vantorra::kOpsWindDirection);
        EXPECT_EQ(direction, c.wind == newWind ? "sim/weather/aircraft/wind_now_direction_degt"
                                               : "sim/weather/wind_direction_degt");
        EXPECT_STREQ(BoundPath(vantorra::kOpsBeacon), "sim/cockpit2/switches/beacon_on");
        EXPECT_STREQ(BoundPath(vantorra::kOpsTransponderMode), "sim/cockpit2/radios/actuators/transponder_mode");
        EXPECT_STREQ(BoundPath(vantorra::kOpsLanding), "sim/cockpit2/switches/landing_lights_switch");
        EXPECT_EQ(vantorra::BoundTransponderMeaning() == vantorra::TransponderMeaning::XPlane12, c.twelveMeaning);
        EXPECT_TRUE(vantorra::BoundMeaningFromVersion());
        // The UTC date is the host's where it has one (12.1.0), else made
        // from the local date and the two clocks; neither way is a miss.
        const bool utcDate = std::string(c.version) == "12.1.0";
        EXPECT_STREQ(BoundPath(vantorra::kOpsZuluDay), utcDate ? "sim/cockpit2/clock_timer/zulu_day" : nullptr);
        EXPECT_STREQ(BoundPath(vantorra::kOpsLocalDay), utcDate ? nullptr : "sim/cockpit2/clock_timer/current_day");
        EXPECT_STREQ(BoundPath(vantorra::kOpsLocalTime), utcDate ? nullptr : "sim/time/local_time_sec");
        EXPECT_EQ(Missing(), c.missing);
        const OperationsSample s = Sample();
        EXPECT_EQ(s.crashed == Flag::Unknown, !c.missing.empty() && c.missing.front() == crash);
        EXPECT_EQ(s.pushback == Flag::Unknown, !c.missing.empty());
        EXPECT_EQ(s.doors_open, Flag::Off);
        EXPECT_EQ(s.engine_count.known, true);
    }
    // Every version of the facts file is among the cases.
    for (const std::string& v : standin::XPlaneVersions()) EXPECT_EQ(versions.count(v), 1u) << v;

    // A host with none of them: every member null, every candidate named.
    standin::ResetDatarefs();
    vantorra::BindOperations();
    EXPECT_EQ(Missing().size(), 40u);
    EXPECT_EQ(Text(Sample()),
              R"({,"zulu_time_sec":null,"zulu_day":null,"zulu_month":null,"beacon_light":null,)"
              R"("landing_lights":null,"nav_lights":null,"strobe_lights":null,"taxi_light":null,)"
              R"("wind_dir_deg":null,"wind_speed_kts":null,"oat_c":null,"altimeter_inhg":null,)"
              R"("indicated_alt_ft":null,"autopilot_on":null,"autothrottle_on":null,"transponder_mode":null,)"
              R"("overspeed":null,"stall_warning":null,"crashed":null,"in_replay":null,"engine_count":null,)"
              R"("doors_open":null,"pushback":null})");
    EXPECT_EQ(standin::GetReadCounts().total(), 0);
}

// The two sources of the wind disagree on purpose: the one the version
// means is what comes out, in knots from the metres per second both hold;
// the 12.x layer arrays, whose first element is the ground's wind, never.
TEST_F(OperationsTest, ReadsTheVersionsOwnWindAndAirAndNeverALayer) {
    for (const char* version : {"11.40", "12.1.0"}) {
        SCOPED_TRACE(version);
        const bool twelve = std::string(version) == "12.1.0";
        Publish(version);
        standin::SetFloat("sim/weather/wind_direction_degt", twelve ? 10.0f : 250.4f);
        standin::SetFloat("sim/weather/wind_speed_kt", twelve ? 1.0f : 20.0f);
        standin::SetFloat("sim/weather/aircraft/wind_now_direction_degt", 250.4f);
        standin::SetFloat("sim/weather/aircraft/wind_now_speed_msc", 20.0f);
        standin::SetFloatArray("sim/weather/aircraft/wind_direction_degt", std::vector<float>(13, 90.0f));
        standin::SetFloatArray("sim/weather/aircraft/wind_speed_kts", std::vector<float>(13, 3.0f));
        standin::SetFloat("sim/weather/temperature_ambient_c", twelve ? 99.0f : -41.25f);
        standin::SetFloat("sim/weather/aircraft/temperature_ambient_deg_c", -41.25f);
        const std::string text = Text(Sample());
        EXPECT_NE(text.find(R"("wind_dir_deg":250,"wind_speed_kts":38.9,"oat_c":-41.2,)"), std::string::npos) << text;
    }
}

// Every code under both meanings, as the facts give them: 3 is the test
// under 11 and mode C under 12; a code the version does not have is null.
TEST_F(OperationsTest, TransponderWordsAreTheRunningVersionsForEveryCode) {
    const char* const words11[] = {"off", "standby", "on", "test"};
    const char* const words12[] = {"off", "standby", "on", "alt", "test", "ground", "ta_only", "ta_ra"};
    for (const char* version : {"11.00", "11.40", "12.0.0", "12.1.0"}) {
        SCOPED_TRACE(version);
        const bool twelve = version[1] == '2';
        Publish(version);
        for (int code = -1; code <= 9; ++code) {
            SCOPED_TRACE(code);
            standin::SetInt("sim/cockpit2/radios/actuators/transponder_mode", code);
            const char* expected = nullptr;
            if (twelve && code >= 0 && code < 8) expected = words12[code];
            if (!twelve && code >= 0 && code < 4) expected = words11[code];
            const std::string text = Text(Sample());
            const std::string member = expected != nullptr ? std::string("\"") + expected + "\"" : "null";
            EXPECT_NE(text.find("\"transponder_mode\":" + member + ","), std::string::npos) << text;
        }
    }
}

// The values and their decimals; the doors' tenth, any door of the twenty;
// any of the three overspeeds; a value that is not finite is null.
TEST_F(OperationsTest, WritesEachMemberAsItsKindAndDecimals) {
    Publish("12.1.0");
    using namespace standin;
    SetFloat("sim/time/zulu_time_sec", 26405.25f);
    SetInt("sim/cockpit2/clock_timer/zulu_day", 15);
    SetInt("sim/cockpit2/clock_timer/zulu_month", 6);
    SetInt("sim/cockpit2/clock_timer/current_day", 16);  // the local date is not read where UTC's is
    SetInt("sim/cockpit2/clock_timer/current_month", 7);
    SetInt("sim/cockpit2/switches/beacon_on", 1);
    SetInt("sim/cockpit2/switches/navigation_lights_on", 1);
    SetInt("sim/cockpit/electrical/landing_lights_on", 1);  // the older single lights are not read
    SetInt("sim/cockpit2/switches/landing_lights_on", 1);
    SetFloat("sim/weather/aircraft/wind_now_direction_degt", 359.7f);
    SetFloat("sim/weather/aircraft/wind_now_speed_msc", 0.0f);
    SetFloat("sim/weather/aircraft/temperature_ambient_deg_c", kNaN);
    SetFloat("sim/cockpit2/gauges/actuators/barometer_setting_in_hg_pilot", 29.916f);
    SetFloat("sim/cockpit2/gauges/indicators/altitude_ft_pilot", -120.6f);
    SetInt("sim/cockpit2/autopilot/servos_on", 1);
    SetInt("sim/cockpit2/autopilot/autopilot_on", 0);
    SetInt("sim/cockpit2/radios/actuators/transponder_mode", 7);
    SetInt("sim/flightmodel/failures/over_vle", 1);
    SetInt("sim/aircraft/engine/acf_num_engines", 4);
    std::vector<float> doors(20, 0.1f);
    SetFloatArray("sim/flightmodel2/misc/door_open_ratio", doors);
    SetInt("sim/aircraft/overflow/pushback_attached", 1);
    EXPECT_EQ(Text(Sample()),
              R"({,"zulu_time_sec":26405.2,"zulu_day":15,"zulu_month":6,"beacon_light":true,)"
              R"("landing_lights":false,"nav_lights":true,"strobe_lights":false,"taxi_light":false,)"
              R"("wind_dir_deg":360,"wind_speed_kts":0.0,"oat_c":null,"altimeter_inhg":29.92,)"
              R"("indicated_alt_ft":-121,"autopilot_on":true,"autothrottle_on":false,"transponder_mode":"ta_ra",)"
              R"("overspeed":true,"stall_warning":false,"crashed":false,"in_replay":false,"engine_count":4,)"
              R"("doors_open":false,"pushback":true})");
    doors[19] = 0.11f;
    SetFloatArray("sim/flightmodel2/misc/door_open_ratio", doors);
    SetInt("sim/flightmodel/failures/over_vle", 0);
    const OperationsSample s = Sample();
    EXPECT_EQ(s.doors_open, Flag::On);
    EXPECT_EQ(s.overspeed, Flag::Off);
    for (const char* path : {"sim/flightmodel/failures/over_vne", "sim/flightmodel/failures/over_vfe"}) {
        SetInt(path, 1);
        EXPECT_EQ(Sample().overspeed, Flag::On) << path;
        SetInt(path, 0);
    }
}

// One extended tick's reads: each bound dataref once (the doors' array in
// one read), nothing of a candidate that lost.
TEST_F(OperationsTest, ASampleReadsEachBoundDatarefOnce) {
    for (const char* version : {"11.40", "12.1.0"}) {
        SCOPED_TRACE(version);
        Publish(version);
        standin::ResetReadCounts();
        Sample();
        long bound = 0;
        for (int i = 0; i < vantorra::kOpsSourceCount; ++i) {
            const int chosen = vantorra::BoundOperationsCandidate(i);
            for (int c = 0; c < vantorra::kOpsMaxCandidates; ++c) {
                const char* path = vantorra::kOperationsRows[i].candidates[c].path;
                if (path == nullptr) break;
                EXPECT_EQ(standin::ReadsOf(path), c == chosen ? 1 : 0) << path;
            }
            if (chosen >= 0) ++bound;
        }
        EXPECT_EQ(standin::GetReadCounts().total(), bound);
    }
}

// The UTC date from the local one, by the table of a day's hours east and
// west of Greenwich: the clocks' difference is the offset, a day less where
// the local date is ahead; the longitude settles the offsets of 10 to 14
// hours, which the clocks alone leave open; month and year ends; the 29th of
// February by the common year's rule (the 28th before 1 March, 1 March after
// the 28th); dates and clocks that are none give null.
TEST(UtcDate, IsTheLocalDateMovedAcrossTheDayBoundaryBetweenTheClocks) {
    const float kNoLongitude = kNaN;
    struct Case {
        const char* what;
        int day, month;         // local
        double local, utc;      // hours
        float longitude;
        int utcDay, utcMonth;   // 0: null
    };
    const Case cases[] = {
        {"Zurich, summer morning", 15, 6, 8.5, 6.5, 8.5f, 15, 6},
        {"UTC itself", 1, 1, 0.0, 0.0, -0.5f, 1, 1},
        {"east, local past midnight", 16, 6, 1.5, 23.5, 8.5f, 15, 6},
        {"east, local past midnight, no longitude", 16, 6, 1.5, 23.5, kNoLongitude, 15, 6},
        {"east, both past midnight", 16, 6, 2.5, 0.5, 8.5f, 16, 6},
        {"west, UTC past midnight", 15, 6, 19.5, 0.5, -75.0f, 16, 6},
        {"west, before UTC's midnight", 15, 6, 18.5, 23.5, -75.0f, 15, 6},
        {"east year end", 1, 1, 2.5, 23.5, 37.0f, 31, 12},
        {"west year end", 31, 12, 21.0, 2.0, -75.0f, 1, 1},
        {"east month end", 1, 5, 2.5, 23.5, 37.0f, 30, 4},
        {"west month end", 30, 4, 21.0, 2.0, -75.0f, 1, 5},
        {"east: the day before 1 March", 1, 3, 1.0, 22.0, 37.0f, 28, 2},
        {"west: the day after the 28th", 28, 2, 21.0, 2.0, -75.0f, 1, 3},
        {"a local 29th the host shows, east", 29, 2, 1.0, 22.0, 37.0f, 28, 2},
        {"a local 29th the host shows, west", 29, 2, 21.0, 2.0, -75.0f, 1, 3},
        {"a local 29th the host shows, same day", 29, 2, 12.0, 11.0, 15.0f, 29, 2},
        {"+14 or -10: the longitude 172 E says +14", 2, 1, 13.0, 23.0, 172.0f, 1, 1},
        {"the same clocks in Hawaii (157 W) say -10", 1, 1, 13.0, 23.0, -157.0f, 1, 1},
        {"New Zealand +13, UTC a day behind", 1, 1, 11.0, 22.0, 174.8f, 31, 12},
        {"Hawaii -10 after UTC's midnight", 31, 12, 14.5, 0.5, -157.9f, 1, 1},
        {"Alaska -9, no ambiguity", 31, 12, 15.5, 0.5, -150.0f, 1, 1},
        {"India +5:30", 1, 3, 3.5, 22.0, 77.0f, 28, 2},
        {"Nepal +5:45 at its midnight", 1, 1, 0.0, 18.25, 85.3f, 31, 12},
        {"no date", 0, 6, 8.5, 6.5, 8.5f, 0, 0},
        {"no month", 15, 13, 8.5, 6.5, 8.5f, 0, 0},
        {"31 April", 31, 4, 8.5, 6.5, 8.5f, 0, 0},
        {"30 February", 30, 2, 8.5, 6.5, 8.5f, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        vantorra::Count day, month;
        const bool known = vantorra::UtcDateFromLocal(c.day, c.month, static_cast<float>(c.local * 3600.0),
                                                      static_cast<float>(c.utc * 3600.0), c.longitude, day, month);
        EXPECT_EQ(known, c.utcDay != 0);
        EXPECT_EQ(day.known, c.utcDay != 0);
        if (c.utcDay != 0) {
            EXPECT_EQ(day.value, c.utcDay);
            EXPECT_EQ(month.value, c.utcMonth);
        }
    }
    vantorra::Count day, month;
    EXPECT_FALSE(vantorra::UtcDateFromLocal(15, 6, kNaN, 3600.0f, 8.5f, day, month));
    EXPECT_FALSE(vantorra::UtcDateFromLocal(15, 6, 3600.0f, std::numeric_limits<float>::infinity(), 8.5f, day, month));
    EXPECT_FALSE(day.known);
}

// Through the datarefs each version publishes: under 11.x and 12.0 the UTC
// date is made from the local date; under 12.1.0 it is the host's own and
// the local date, which is another day here, is not read. A host without
// current_day and current_month has local_date_days (days since 1 January),
// and a host with no local clock has no UTC date: null, its paths logged.
TEST_F(OperationsTest, TheUtcDateIsTheHostsOrMadeFromTheLocalDate) {
    using namespace standin;
    auto setClocks = [] {
        // 23:30Z on 31 December; the aircraft east of Greenwich at +3, where
        // it is 02:30 on 1 January.
        SetFloat("sim/time/zulu_time_sec", 23.5f * 3600.0f);
        SetFloat("sim/time/local_time_sec", 2.5f * 3600.0f);
        SetDouble("sim/flightmodel/position/longitude", 44.2);
        SetInt("sim/cockpit2/clock_timer/current_day", 1);
        SetInt("sim/cockpit2/clock_timer/current_month", 1);
        SetInt("sim/time/local_date_days", 0);
    };
    for (const char* version : {"11.00", "11.40", "12.0.8"}) {
        SCOPED_TRACE(version);
        Publish(version);
        setClocks();
        EXPECT_NE(Text(Sample()).find(R"("zulu_day":31,"zulu_month":12,)"), std::string::npos) << Text(Sample());
        SetFloat("sim/time/zulu_time_sec", 0.5f * 3600.0f);
        SetFloat("sim/time/local_time_sec", 3.5f * 3600.0f);
        EXPECT_NE(Text(Sample()).find(R"("zulu_day":1,"zulu_month":1,)"), std::string::npos) << Text(Sample());
    }

    Publish("12.1.0");
    setClocks();
    SetInt("sim/cockpit2/clock_timer/zulu_day", 31);
    SetInt("sim/cockpit2/clock_timer/zulu_month", 12);
    ResetReadCounts();
    EXPECT_NE(Text(Sample()).find(R"("zulu_day":31,"zulu_month":12,)"), std::string::npos) << Text(Sample());
    for (const char* path : {"sim/cockpit2/clock_timer/current_day", "sim/time/local_time_sec",
                             "sim/flightmodel/position/longitude", "sim/time/local_date_days"}) {
        EXPECT_EQ(ReadsOf(path), 0) << path;
    }

    // Only the day of the year: 59 is 1 March in a common year; west of
    // Greenwich at -5, 21:00 there is 02:00Z on the 2nd.
    ResetDatarefs();
    for (const char* path : {"sim/time/zulu_time_sec", "sim/time/local_time_sec"}) standin::Publish(path, xplmType_Float);
    standin::Publish("sim/time/local_date_days", xplmType_Int);
    SetFloat("sim/time/zulu_time_sec", 2.0f * 3600.0f);
    SetFloat("sim/time/local_time_sec", 21.0f * 3600.0f);
    SetInt("sim/time/local_date_days", 59);
    vantorra::BindOperations();
    EXPECT_NE(Text(Sample()).find(R"("zulu_day":2,"zulu_month":3,)"), std::string::npos) << Text(Sample());
    for (const std::string& path : Missing()) EXPECT_EQ(path.find("clock_timer"), std::string::npos) << path;
    SetInt("sim/time/local_date_days", 364);
    SetFloat("sim/time/local_time_sec", 23.0f * 3600.0f);
    SetFloat("sim/time/zulu_time_sec", 1.0f * 3600.0f);
    EXPECT_NE(Text(Sample()).find(R"("zulu_day":1,"zulu_month":1,)"), std::string::npos) << Text(Sample());

    // The local date without the local clock tells no UTC date.
    ResetDatarefs();
    standin::Publish("sim/time/zulu_time_sec", xplmType_Float);
    standin::Publish("sim/cockpit2/clock_timer/current_day", xplmType_Int);
    standin::Publish("sim/cockpit2/clock_timer/current_month", xplmType_Int);
    SetInt("sim/cockpit2/clock_timer/current_day", 15);
    SetInt("sim/cockpit2/clock_timer/current_month", 6);
    vantorra::BindOperations();
    EXPECT_NE(Text(Sample()).find(R"("zulu_day":null,"zulu_month":null,)"), std::string::npos) << Text(Sample());
    const std::vector<std::string> lacks = Missing();
    for (const char* path : {"sim/cockpit2/clock_timer/zulu_day", "sim/time/local_time_sec"}) {
        EXPECT_EQ(std::count(lacks.begin(), lacks.end(), path), 1) << path;
    }
}

// The transponder's meaning from the host's build number where it has one:
// an 11.x host with a 12-only path (any plugin may publish one) is still 11,
// a 12.x host without the marker paths still 12. Only a host without a
// build number (or with 0) is told by the markers.
TEST_F(OperationsTest, TheTranspondersMeaningIsTheHostsBuildNumbers) {
    struct Case {
        const char* what;
        int build;             // -1: no such dataref
        const char* marker;    // a 12-only path published too, or nullptr
        bool twelve, fromBuild;
    };
    const Case cases[] = {
        {"11.40", 114001, nullptr, false, true},
        {"11.40 with a plugin's acf_ui_name", 114001, "sim/aircraft/view/acf_ui_name", false, true},
        {"11.55, the last 11", 115501, "sim/cockpit2/controls/flap_system_deploy_ratio", false, true},
        {"12.0.0 without the markers", 120001, nullptr, true, true},
        {"the first 12 build", 120000, nullptr, true, true},
        {"10.51b5", 105105, nullptr, false, true},
        {"no build number, no marker", -1, nullptr, false, false},
        {"no build number, a marker", -1, "sim/aircraft/view/acf_ui_name", true, false},
        {"a build number of 0, a marker", 0, "sim/cockpit2/controls/flap_system_deploy_ratio", true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        standin::ResetDatarefs();
        standin::Publish("sim/cockpit2/radios/actuators/transponder_mode", xplmType_Int);
        standin::SetInt("sim/cockpit2/radios/actuators/transponder_mode", 3);
        if (c.build >= 0) {
            standin::Publish("sim/version/xplane_internal_version", xplmType_Int);
            standin::SetInt("sim/version/xplane_internal_version", c.build);
        }
        if (c.marker != nullptr) standin::Publish(c.marker, xplmType_Float);
        vantorra::BindOperations();
        EXPECT_EQ(vantorra::BoundTransponderMeaning() == vantorra::TransponderMeaning::XPlane12, c.twelve);
        EXPECT_EQ(vantorra::BoundMeaningFromVersion(), c.fromBuild);
        EXPECT_NE(Text(Sample()).find(c.twelve ? R"("transponder_mode":"alt")" : R"("transponder_mode":"test")"),
                  std::string::npos);
    }
    // The stand-in's versions, each with its build number.
    for (const std::string& version : standin::XPlaneVersions()) {
        SCOPED_TRACE(version);
        Publish(version.c_str());
        EXPECT_TRUE(vantorra::BoundMeaningFromVersion());
        EXPECT_EQ(vantorra::BoundTransponderMeaning() == vantorra::TransponderMeaning::XPlane12, version[1] == '2');
    }
}

// Any landing light's switch of the sixteen, half as well as on; the first
// light's single dataref only where the array is missing, and the older
// electrical one after it.
TEST_F(OperationsTest, LandingLightsAreAnyLightOfTheArray) {
    using standin::SetFloatArray;
    using standin::SetInt;
    struct Case {
        const char* what;
        std::vector<float> switches;
        int first;  // landing_lights_on, which is the first light
        const char* member;
    };
    const Case cases[] = {
        {"all off", std::vector<float>(16, 0.0f), 0, "false"},
        {"the first on", {1.0f}, 1, "true"},
        {"the fixed lights on, the first off", {0.0f, 0.0f, 1.0f, 1.0f}, 0, "true"},
        {"only the sixteenth", {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1.0f}, 0, "true"},
        {"one at half", {0.0f, 0.5f}, 0, "true"},
        {"the single one says on, the array off", std::vector<float>(16, 0.0f), 1, "false"},
    };
    for (const char* version : {"11.00", "11.40", "12.1.0"}) {
        Publish(version);
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(version) + ": " + c.what);
            std::vector<float> all = c.switches;
            all.resize(16, 0.0f);
            SetFloatArray("sim/cockpit2/switches/landing_lights_switch", all);
            SetInt("sim/cockpit2/switches/landing_lights_on", c.first);
            SetInt("sim/cockpit/electrical/landing_lights_on", c.first);
            EXPECT_NE(Text(Sample()).find(std::string(R"("landing_lights":)") + c.member + ","), std::string::npos);
        }
    }
    // A host without the array.
    for (const char* single : {"sim/cockpit2/switches/landing_lights_on", "sim/cockpit/electrical/landing_lights_on"}) {
        SCOPED_TRACE(single);
        standin::ResetDatarefs();
        standin::Publish(single, xplmType_Int);
        vantorra::BindOperations();
        EXPECT_STREQ(BoundPath(vantorra::kOpsLanding), single);
        SetInt(single, 1);
        EXPECT_EQ(Sample().landing_lights, Flag::On);
        SetInt(single, 0);
        EXPECT_EQ(Sample().landing_lights, Flag::Off);
    }
}

}  // namespace
