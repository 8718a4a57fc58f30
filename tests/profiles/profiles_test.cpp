// The profiles bound against the stand-in as their host: the aircraft
// recognised by its texts or by an add-on's dataref that appears only after
// the load, the members taken from the add-on's datarefs once they appear,
// every lookup bounded per step and in time and never repeated once found,
// bad datarefs logged and left out, the user's file over the shipped one,
// and the files read from a folder.
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <unistd.h>

#include "profiles/profiles.h"
#include "standin.h"
#include "telemetry/datarefs.h"

namespace {

using vantorra::Flag;
using vantorra::OperationsSample;

std::string Shipped() {
    std::ifstream in(SHIPPED_PROFILES, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// The log's profile lines, without the "Vantorra: " and the line feed.
std::vector<std::string> Said() {
    std::vector<std::string> out;
    for (const std::string& line : standin::LogLines()) {
        if (line.rfind("Vantorra: ", 0) == 0) out.push_back(line.substr(10, line.size() - 11));
    }
    standin::ClearLog();
    return out;
}

OperationsSample Sample() {
    OperationsSample s;
    vantorra::SampleOperations(s);
    vantorra::ApplyAircraftProfile(s);
    return s;
}

const char* Profile() { return vantorra::AircraftProfileName(); }

std::string Member() {
    std::string text = "{}";
    vantorra::AppendAircraftProfileMember(text);
    return text;
}

class Profiles : public ::testing::Test {
protected:
    void SetUp() override {
        standin::ResetDatarefs();
        standin::ClearLog();
        ASSERT_TRUE(standin::PublishXPlaneDatarefs("12.1.0"));
        vantorra::BindDatarefs();
        vantorra::BindOperations();
    }
    void TearDown() override {
        vantorra::ClearAircraftProfiles();
        standin::ResetDatarefs();
        standin::ClearLog();
    }
    static void Aircraft(const char* icao, const char* tail, const char* descrip, const char* path = "") {
        standin::SetBytes("sim/aircraft/view/acf_ICAO", icao);
        standin::SetBytes("sim/aircraft/view/acf_tailnum", tail);
        standin::SetBytes("sim/aircraft/view/acf_descrip", descrip);
        standin::SetBytes("sim/aircraft/view/acf_relative_path", path);
    }
    // The Zibo's own datarefs, as its plugin registers them after the load.
    static void RegisterZibo() {
        for (const char* p : {"laminar/B738/switch/land_lights_ret_left_pos", "laminar/B738/switch/land_lights_ret_right_pos",
                              "laminar/B738/switch/land_lights_left_pos", "laminar/B738/switch/land_lights_right_pos",
                              "laminar/B738/toggle_switch/position_light_pos",
                              "laminar/B738/toggle_switch/taxi_light_brightness_pos",
                              "laminar/B738/autopilot/cmd_a_status", "laminar/B738/autopilot/cmd_b_status",
                              "laminar/B738/autopilot/autothrottle_status", "laminar/B738/knob/transponder_pos"}) {
            standin::Publish(p, xplmType_Float);
        }
        standin::Publish("laminar/B738/doors/status", xplmType_IntArray);
        standin::SetIntArray("laminar/B738/doors/status", {2, 2, 2, 2, 2, 2, 2, 2});
    }
    static void Steps(int n) {
        for (int i = 0; i < n; ++i) vantorra::StepAircraftProfile();
    }
};

// The Zibo known by its texts at the load, before its plugin has registered
// anything: the name at once, X-Plane's members until the datarefs appear,
// then the add-on's, each looked up until found and never again.
TEST_F(Profiles, TheZiboIsNamedAtTheLoadAndItsMembersFollowItsSwitchesOnceRegistered) {
    vantorra::SetAircraftProfiles(Shipped().c_str(), nullptr);
    EXPECT_TRUE(Said().empty());
    Aircraft("B738", "ZB738", "Boeing 737-800X");
    // X-Plane's own say the taxi light is on, the add-on's switch will say off.
    standin::SetInt("sim/cockpit2/switches/taxi_light_on", 1);
    vantorra::RecogniseAircraft();
    EXPECT_STREQ(Profile(), "Zibo 737-800");
    EXPECT_EQ(Member(), R"({,"aircraft_profile":"Zibo 737-800"})");
    EXPECT_EQ(Said(), std::vector<std::string>{"aircraft profile Zibo 737-800"});
    EXPECT_EQ(Sample().taxi_light, Flag::On);
    EXPECT_STREQ(Sample().transponder_mode, "off");

    Steps(4);
    EXPECT_EQ(vantorra::AircraftProfileBinding().boundRules, 0);
    EXPECT_FALSE(vantorra::AircraftProfileBinding().done);
    RegisterZibo();
    // 11 datarefs at 8 a step: two steps bind every member.
    Steps(2);
    const vantorra::ProfileBindingState bound = vantorra::AircraftProfileBinding();
    EXPECT_EQ(bound.boundRules, 8);
    EXPECT_TRUE(bound.done);
    const long finds = standin::GetReadCounts().find;
    Steps(100);
    EXPECT_EQ(standin::GetReadCounts().find, finds) << "a dataref looked up again after it was found";
    EXPECT_TRUE(Said().empty());

    // The crew's switches, and what the members read.
    const struct {
        const char* path;
        float value;
        Flag OperationsSample::*member;
        Flag want;
    } cases[] = {
        {"laminar/B738/toggle_switch/taxi_light_brightness_pos", 0.0f, &OperationsSample::taxi_light, Flag::Off},
        {"laminar/B738/toggle_switch/taxi_light_brightness_pos", 1.0f, &OperationsSample::taxi_light, Flag::On},
        {"laminar/B738/switch/land_lights_ret_right_pos", 1.0f, &OperationsSample::landing_lights, Flag::Off},
        {"laminar/B738/switch/land_lights_ret_right_pos", 2.0f, &OperationsSample::landing_lights, Flag::On},
        {"laminar/B738/toggle_switch/position_light_pos", -1.0f, &OperationsSample::nav_lights, Flag::On},
        {"laminar/B738/toggle_switch/position_light_pos", -1.0f, &OperationsSample::strobe_lights, Flag::Off},
        {"laminar/B738/toggle_switch/position_light_pos", 1.0f, &OperationsSample::strobe_lights, Flag::On},
        {"laminar/B738/toggle_switch/position_light_pos", 0.0f, &OperationsSample::nav_lights, Flag::Off},
        {"laminar/B738/autopilot/cmd_b_status", 1.0f, &OperationsSample::autopilot_on, Flag::On},
        {"laminar/B738/autopilot/autothrottle_status", 1.0f, &OperationsSample::autothrottle_on, Flag::On},
        {"laminar/B738/autopilot/autothrottle_status", 0.0f, &OperationsSample::autothrottle_on, Flag::Off},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.path) + " " + std::to_string(c.value));
        standin::SetFloat(c.path, c.value);
        EXPECT_EQ(Sample().*c.member, c.want);
    }
    EXPECT_EQ(Sample().doors_open, Flag::Off);
    standin::SetIntArray("laminar/B738/doors/status", {2, 2, 2, 2, 2, 2, 2, 0});
    EXPECT_EQ(Sample().doors_open, Flag::On);
    // The knob's six positions; X-Plane's own integer reads 3 ("alt") for TEST.
    standin::SetInt("sim/cockpit2/radios/actuators/transponder_mode", 3);
    const char* words[] = {"test", "standby", "on", "alt", "ta_only", "ta_ra"};
    for (int v = 0; v < 6; ++v) {
        standin::SetFloat("laminar/B738/knob/transponder_pos", static_cast<float>(v));
        EXPECT_STREQ(Sample().transponder_mode, words[v]) << v;
    }
    // A position the profile does not list, or no whole number: X-Plane's.
    for (float odd : {6.0f, 2.5f}) {
        standin::SetFloat("laminar/B738/knob/transponder_pos", odd);
        EXPECT_STREQ(Sample().transponder_mode, "alt") << odd;
    }
    // The beacon is not the profile's: X-Plane's.
    standin::SetInt("sim/cockpit2/switches/beacon_on", 1);
    EXPECT_EQ(Sample().beacon_light, Flag::On);
}

// The ToLiss is known only once its dataref appears: until then nothing is
// said and no member changes; the lookups stop at their bound, and a load of
// an aircraft no profile fits says so at once and looks for nothing.
TEST_F(Profiles, AnAircraftKnownByItsDatarefIsFoundWhenItAppearsAndTheLookupsAreBounded) {
    vantorra::SetAircraftProfiles(Shipped().c_str(), nullptr);
    Aircraft("A319", "D-AIBA", "Airbus A319");
    vantorra::RecogniseAircraft();
    EXPECT_EQ(Profile(), nullptr);
    EXPECT_EQ(Member(), R"({,"aircraft_profile":null})");
    Steps(3);
    EXPECT_TRUE(Said().empty());
    standin::Publish("AirbusFBW/OHPLightSwitches", xplmType_IntArray);
    standin::SetIntArray("AirbusFBW/OHPLightSwitches", std::vector<int>(16, 0));
    for (const char* p : {"AirbusFBW/AP1Engage", "AirbusFBW/AP2Engage", "AirbusFBW/ATHRmode", "AirbusFBW/XPDRPower"}) {
        standin::Publish(p, xplmType_Int);
    }
    standin::Publish("AirbusFBW/PaxDoorModeArray", xplmType_IntArray);
    standin::SetIntArray("AirbusFBW/PaxDoorModeArray", {0, 0, 0, 0});
    Steps(1);
    EXPECT_STREQ(Profile(), "ToLiss A319");
    EXPECT_EQ(Said(), std::vector<std::string>{"aircraft profile ToLiss A319"});
    Steps(3);
    EXPECT_EQ(vantorra::AircraftProfileBinding().boundRules, 9);
    // Strobes on AUTO flash in the air only; landing lights either side.
    standin::SetIntArray("AirbusFBW/OHPLightSwitches", {1, 0, 1, 0, 1, 2, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0});
    standin::SetInt("sim/flightmodel/failures/onground_any", 1);
    OperationsSample s = Sample();
    EXPECT_EQ(s.beacon_light, Flag::On);
    EXPECT_EQ(s.nav_lights, Flag::On);
    EXPECT_EQ(s.taxi_light, Flag::Off);
    EXPECT_EQ(s.landing_lights, Flag::On);
    EXPECT_EQ(s.strobe_lights, Flag::Off);
    standin::SetInt("sim/flightmodel/failures/onground_any", 0);
    EXPECT_EQ(Sample().strobe_lights, Flag::On);
    standin::SetInt("AirbusFBW/AP2Engage", 1);
    standin::SetInt("AirbusFBW/XPDRPower", 4);
    standin::SetIntArray("AirbusFBW/PaxDoorModeArray", {0, 0, 2, 0});
    s = Sample();
    EXPECT_EQ(s.autopilot_on, Flag::On);
    EXPECT_STREQ(s.transponder_mode, "ta_ra");
    EXPECT_EQ(s.doors_open, Flag::On);

    // An aircraft that a profile could fit once a dataref appears, which
    // never does: at most 8 lookups a step, none past the 60th step, and
    // the end said once.
    Aircraft("A346", "D-AIHA", "Airbus A340-600");
    standin::ResetDatarefs();
    ASSERT_TRUE(standin::PublishXPlaneDatarefs("12.1.0"));
    vantorra::BindDatarefs();
    Aircraft("A346", "D-AIHA", "Airbus A340-600");
    vantorra::RecogniseAircraft();
    long before = standin::GetReadCounts().find;
    for (int step = 1; step < vantorra::kProfileSteps; ++step) {
        vantorra::StepAircraftProfile();
        const long now = standin::GetReadCounts().find;
        EXPECT_LE(now - before, vantorra::kProfileLookupsPerStep);
        before = now;
    }
    EXPECT_TRUE(vantorra::AircraftProfileBinding().done);
    EXPECT_EQ(vantorra::AircraftProfileBinding().steps, vantorra::kProfileSteps);
    EXPECT_EQ(Said(), std::vector<std::string>{"no aircraft profile matched; X-Plane's own datarefs"});
    Steps(10);
    EXPECT_EQ(standin::GetReadCounts().find, before);

    // The default aircraft: no text fits any profile, so the answer is at
    // once and no step looks for anything.
    Aircraft("C172", "N172SP", "Cessna 172 SP");
    vantorra::RecogniseAircraft();
    EXPECT_EQ(Said(), std::vector<std::string>{"no aircraft profile matched; X-Plane's own datarefs"});
    before = standin::GetReadCounts().find;
    Steps(5);
    EXPECT_EQ(standin::GetReadCounts().find, before);
    EXPECT_EQ(Member(), R"({,"aircraft_profile":null})");
}

// A dataref of the wrong kind, an index past the array, one that never
// appears: each named once with the file and the line, its member X-Plane's,
// the profile's other members bound.
TEST_F(Profiles, BadDatarefsAreLoggedWithTheirFileAndLineAndTheirMemberStaysXPlanes) {
    const char* user =
        "[Mine]\n"                                   // 1
        "match icao=ZZZZ\n"                          // 2
        "taxi_light = my/array\n"                    // 3: an array without an index
        "nav_lights = my/scalar[0]\n"                // 4: an index on a scalar
        "doors_open = my/array[2-4] == 1\n"          // 5: past its 4 elements
        "beacon_light = my/text\n"                   // 6: not a number
        "strobe_lights = my/never or my/scalar\n"    // 7: never registered
        "autopilot_on = my/scalar >= 1\n";           // 8: good
    vantorra::SetAircraftProfiles(Shipped().c_str(), user);
    EXPECT_TRUE(Said().empty());
    standin::Publish("my/array", xplmType_IntArray);
    standin::SetIntArray("my/array", {1, 1, 1, 1});
    standin::Publish("my/scalar", xplmType_Int);
    standin::SetInt("my/scalar", 1);
    standin::Publish("my/text", xplmType_Data);
    Aircraft("ZZZZ", "", "");
    standin::SetInt("sim/cockpit2/switches/taxi_light_on", 0);
    vantorra::RecogniseAircraft();
    Steps(vantorra::kProfileSteps);
    // As the lookups find them, in the members' order; the missing one when
    // its time is over.
    EXPECT_EQ(Said(), (std::vector<std::string>{
                          "aircraft profile Mine",
                          "aircraft-profiles-user.txt:6: my/text is not a number; beacon_light is X-Plane's",
                          "aircraft-profiles-user.txt:4: my/scalar is not an array: no index; nav_lights is X-Plane's",
                          "aircraft-profiles-user.txt:3: my/array is an array: give an index; taxi_light is X-Plane's",
                          "aircraft-profiles-user.txt:5: my/array index 4 out of range (4 elements); doors_open is "
                          "X-Plane's",
                          "aircraft-profiles-user.txt:7: dataref not found: my/never; strobe_lights is X-Plane's",
                      }));
    const OperationsSample s = Sample();
    EXPECT_EQ(s.taxi_light, Flag::Off);
    EXPECT_EQ(s.autopilot_on, Flag::On);
    EXPECT_EQ(vantorra::AircraftProfileBinding().boundRules, 1);
}

// The user's file: a profile of a shipped one's name replaces it wherever
// it stood, a new one comes before the shipped ones, and its problems are
// its own; a start and the host's load message after it say one line.
TEST_F(Profiles, TheUsersFileReplacesByNameAndComesFirst) {
    const char* user =
        "[zibo 737-800]\n"
        "match tailnum=ZB738\n"
        "taxi_light = my/taxi == 2\n"
        "oops\n"
        "[My 737]\n"
        "match icao=B738\n";
    vantorra::SetAircraftProfiles(Shipped().c_str(), user);
    EXPECT_EQ(Said(), std::vector<std::string>{
                          "aircraft-profiles-user.txt:4: expected \"match\" or \"member = rule\""});
    standin::Publish("my/taxi", xplmType_Int);
    standin::SetInt("my/taxi", 1);
    Aircraft("B738", "ZB738", "Boeing 737-800X");
    vantorra::RecogniseAircraft();
    vantorra::RecogniseAircraft();  // the load message right after the start
    EXPECT_STREQ(Profile(), "zibo 737-800");
    EXPECT_EQ(Said(), std::vector<std::string>{"aircraft profile zibo 737-800"});
    EXPECT_EQ(Sample().taxi_light, Flag::Off);
    standin::SetInt("my/taxi", 2);
    EXPECT_EQ(Sample().taxi_light, Flag::On);
    // The shipped Zibo is gone: its landing lights are not read.
    EXPECT_EQ(standin::ReadsOf("laminar/B738/switch/land_lights_ret_left_pos"), 0);
    // Another 737-800: the user's new profile, before the shipped ones.
    Aircraft("B738", "D-ABCD", "Boeing 737-800");
    Steps(1);
    vantorra::RecogniseAircraft();
    EXPECT_EQ(Said(), std::vector<std::string>{"aircraft profile My 737"});
    // A later load of the same aircraft, after a tick, is said again.
    Steps(1);
    vantorra::RecogniseAircraft();
    EXPECT_EQ(Said(), std::vector<std::string>{"aircraft profile My 737"});
}

// The files as the plugin reads them from its folder: the user's is
// optional, the shipped one's absence is said, one past the size bound is
// not read at all.
TEST_F(Profiles, TheFilesAreReadFromTheFolderWithinTheirBound) {
    char dir[] = "/tmp/vantorra-profiles-XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    const std::string folder = dir;
    auto write = [&](const char* name, const std::string& text) {
        std::ofstream(folder + "/" + name, std::ios::binary) << text;
    };
    vantorra::LoadAircraftProfiles(folder);
    EXPECT_EQ(Said(), std::vector<std::string>{
                          "aircraft-profiles.txt: cannot be read; only the user's profiles apply"});
    write("aircraft-profiles-user.txt", "[Mine]\nmatch icao=ZZZZ\n");
    vantorra::LoadAircraftProfiles(folder);
    Said();
    Aircraft("ZZZZ", "", "");
    vantorra::RecogniseAircraft();
    EXPECT_STREQ(Profile(), "Mine");
    Said();

    write("aircraft-profiles.txt", Shipped());
    write("aircraft-profiles-user.txt", std::string(vantorra::kProfileFileMaxBytes + 1, '#'));
    vantorra::LoadAircraftProfiles(folder);
    EXPECT_EQ(Said(), std::vector<std::string>{"aircraft-profiles-user.txt: larger than 262144 bytes; not read"});
    Aircraft("B738", "ZB738", "Boeing 737-800X");
    vantorra::RecogniseAircraft();
    EXPECT_STREQ(Profile(), "Zibo 737-800");
    // The .acf's file and folder, where X-Plane 12 gives them.
    Aircraft("B738", "N12345", "", "Aircraft/B737-800X_4.0/b738.acf");
    vantorra::RecogniseAircraft();
    EXPECT_STREQ(Profile(), "Zibo 737-800");
    Aircraft("B748", "", "", "Aircraft\\SSG 747-8\\SSG_B748-I.acf");
    vantorra::RecogniseAircraft();
    EXPECT_STREQ(Profile(), "SSG 747-8");

    std::remove((folder + "/aircraft-profiles.txt").c_str());
    std::remove((folder + "/aircraft-profiles-user.txt").c_str());
    rmdir(dir);
}

}  // namespace
