// The flight operations' members through the stand-in host, with the datarefs
// each X-Plane version publishes by the simulator's own lists: which dataref
// each member is read from, null and the log's paths where a version has
// none, the transponder's words under both meanings, and the message text.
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
        EXPECT_EQ(vantorra::BoundTransponderMeaning() == vantorra::TransponderMeaning::XPlane12, c.twelveMeaning);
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
    EXPECT_EQ(Missing().size(), 35u);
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
    SetInt("sim/cockpit2/clock_timer/current_day", 15);
    SetInt("sim/cockpit2/clock_timer/current_month", 6);
    SetInt("sim/cockpit2/switches/beacon_on", 1);
    SetInt("sim/cockpit2/switches/navigation_lights_on", 1);
    SetInt("sim/cockpit/electrical/landing_lights_on", 1);  // the older family is not read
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

}  // namespace
