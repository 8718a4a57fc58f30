// The add-on aircraft as the stand-in plays them, held to what their scripts
// are known to do (addon-aircraft.md): their own datarefs only once
// registered, with their types; X-Plane's switches driven only where the
// add-on drives them; and the truth told from the add-on's own switches.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "addons.h"
#include "flight.h"
#include "standin.h"
#include "xplm.h"

namespace {

using simhost::Aircraft;
using simhost::FlightAt;
using simhost::FlightState;
using simhost::Phase;

int Int(const char* path) {
    return XPLMGetDatai(XPLMFindDataRef(path));
}

float Float(const char* path) {
    return XPLMGetDataf(XPLMFindDataRef(path));
}

std::vector<int> Ints(const char* path) {
    XPLMDataRef ref = XPLMFindDataRef(path);
    std::vector<int> v(static_cast<std::size_t>(XPLMGetDatavi(ref, nullptr, 0, 0)));
    XPLMGetDatavi(ref, v.data(), 0, static_cast<int>(v.size()));
    return v;
}

std::vector<float> Floats(const char* path) {
    XPLMDataRef ref = XPLMFindDataRef(path);
    std::vector<float> v(static_cast<std::size_t>(XPLMGetDatavf(ref, nullptr, 0, 0)));
    XPLMGetDatavf(ref, v.data(), 0, static_cast<int>(v.size()));
    return v;
}

std::string Bytes(const char* path) {
    char buffer[1024] = {};
    XPLMGetDatab(XPLMFindDataRef(path), buffer, 0, sizeof buffer - 1);
    return buffer;
}

// The first moment of the flight in the phase, at least `into` seconds in.
FlightState In(Phase phase, double into = 5.0) {
    double start = -1.0;
    for (double t = 0.0; t <= simhost::FlightCycleSeconds(); t += 1.0) {
        const FlightState s = FlightAt(t);
        if (s.phase != phase) continue;
        if (start < 0.0) start = t;
        if (t - start >= into) return s;
    }
    ADD_FAILURE() << "no such moment";
    return FlightAt(0.0);
}

class Addons : public ::testing::Test {
protected:
    void SetUp() override {
        standin::ResetDatarefs();
        ASSERT_TRUE(standin::PublishXPlaneDatarefs("12.1.0"));
    }
    void TearDown() override { standin::ResetDatarefs(); }

    void Show(Aircraft aircraft, const FlightState& s, bool registered) {
        if (registered && !registered_) {
            simhost::RegisterAddonDatarefs(aircraft, s);
            registered_ = true;
        }
        simhost::ApplyFlightState(s, "12.1.0");
        simhost::ApplyAddon(aircraft, s, "12.1.0", registered);
    }

    bool registered_ = false;
};

TEST_F(Addons, TheirOwnDatarefsExistOnlyOnceRegisteredWithTheirTypes) {
    const FlightState gate = FlightAt(0.0);
    Show(Aircraft::Zibo, gate, false);
    EXPECT_EQ(XPLMFindDataRef("laminar/B738/toggle_switch/position_light_pos"), nullptr);
    EXPECT_EQ(Bytes("sim/aircraft/view/acf_tailnum"), "ZB738");  // its identity comes with the load
    EXPECT_EQ(Bytes("sim/aircraft/view/acf_relative_path"), "Aircraft/B737-800X/b738.acf");
    Show(Aircraft::Zibo, gate, true);
    EXPECT_EQ(XPLMGetDataRefTypes(XPLMFindDataRef("laminar/B738/toggle_switch/position_light_pos")),
              xplmType_Float | xplmType_Double);
    EXPECT_EQ(XPLMGetDataRefTypes(XPLMFindDataRef("laminar/B738/doors/status")), xplmType_IntArray);
    EXPECT_EQ(Ints("laminar/B738/doors/status").size(), 8u);

    standin::ResetDatarefs();
    ASSERT_TRUE(standin::PublishXPlaneDatarefs("12.1.0"));
    registered_ = false;
    Show(Aircraft::ToLissA20N, gate, false);
    EXPECT_EQ(XPLMFindDataRef("AirbusFBW/OHPLightSwitches"), nullptr);
    EXPECT_EQ(Bytes("sim/aircraft/view/acf_ICAO"), "A20N");
    Show(Aircraft::ToLissA20N, gate, true);
    EXPECT_EQ(XPLMGetDataRefTypes(XPLMFindDataRef("AirbusFBW/OHPLightSwitches")), xplmType_IntArray);
    EXPECT_EQ(Ints("AirbusFBW/OHPLightSwitches").size(), 16u);
    EXPECT_EQ(Ints("AirbusFBW/PaxDoorModeArray").size(), 4u);
}

// The Zibo leaves X-Plane's landing lights, taxi light, autothrottle and
// doors where they were, and writes its transponder knob as 1 or 2.
TEST_F(Addons, TheZiboDrivesOnlyTheXPlaneSwitchesItIsKnownTo) {
    struct Case {
        Phase phase;
        double into;
    };
    for (const Case& c : {Case{Phase::Boarding, 10.0}, Case{Phase::TaxiOut, 60.0}, Case{Phase::TakeoffRoll, 5.0},
                          Case{Phase::Cruise, 10.0}, Case{Phase::Approach, 200.0}, Case{Phase::TaxiIn, 30.0}}) {
        const FlightState s = In(c.phase, c.into);
        Show(Aircraft::Zibo, s, true);
        SCOPED_TRACE(simhost::PhaseName(c.phase));
        const simhost::OperationsTruth truth = simhost::TrueOperations(Aircraft::Zibo, s, "12.1.0");
        EXPECT_EQ(Int("sim/cockpit2/switches/landing_lights_on"), 0);
        const std::vector<float> switches = Floats("sim/cockpit2/switches/landing_lights_switch");
        for (int i = 0; i < 4; ++i) EXPECT_EQ(switches[static_cast<std::size_t>(i)], truth.landing ? 1.0f : 0.0f);
        EXPECT_EQ(Int("sim/cockpit2/switches/taxi_light_on"), 0);
        EXPECT_EQ(Int("sim/cockpit2/autopilot/autothrottle_on"), 0);
        EXPECT_EQ(Int("sim/cockpit2/switches/beacon_on"), truth.beacon ? 1 : 0);
        EXPECT_EQ(Int("sim/cockpit2/switches/navigation_lights_on"), truth.nav ? 1 : 0);
        EXPECT_EQ(Int("sim/cockpit2/switches/strobe_lights_on"), truth.strobe ? 1 : 0);
        EXPECT_EQ(Int("sim/cockpit2/autopilot/servos_on"), truth.autopilot ? 1 : 0);
        for (float door : Floats("sim/flightmodel2/misc/door_open_ratio")) EXPECT_EQ(door, 0.0f);
        const int knob = static_cast<int>(Float("laminar/B738/knob/transponder_pos"));
        EXPECT_EQ(Int("sim/cockpit2/radios/actuators/transponder_mode"), knob == 0 ? 3 : knob == 1 ? 1 : 2);
    }
}

// The truth is the add-on's switches as its positions mean them: a dim taxi
// light is on, an armed autothrust is on, landing lights out but OFF are not.
TEST_F(Addons, TheTruthReadsTheSwitchesAsTheirPositionsMean) {
    const FlightState taxiIn = In(Phase::TaxiIn, 30.0);
    Show(Aircraft::Zibo, taxiIn, true);
    EXPECT_EQ(Float("laminar/B738/toggle_switch/taxi_light_brightness_pos"), 1.0f);
    EXPECT_TRUE(simhost::TrueOperations(Aircraft::Zibo, taxiIn, "12.1.0").taxi);

    standin::ResetDatarefs();
    ASSERT_TRUE(standin::PublishXPlaneDatarefs("12.1.0"));
    registered_ = false;
    const FlightState roll = In(Phase::TakeoffRoll, 5.0);
    Show(Aircraft::ToLissA20N, roll, true);
    EXPECT_EQ(Int("AirbusFBW/ATHRmode"), 1);
    EXPECT_TRUE(simhost::TrueOperations(Aircraft::ToLissA20N, roll, "12.1.0").autothrottle);
    const FlightState cruise = In(Phase::Cruise, 10.0);
    Show(Aircraft::ToLissA20N, cruise, true);
    EXPECT_EQ(Ints("AirbusFBW/OHPLightSwitches")[4], 1);
    EXPECT_FALSE(simhost::TrueOperations(Aircraft::ToLissA20N, cruise, "12.1.0").landing);
    EXPECT_EQ(Int("AirbusFBW/XPDRPower"), 4);
    EXPECT_EQ(simhost::TrueOperations(Aircraft::ToLissA20N, cruise, "12.1.0").transponder, "ta_ra");
    // X-Plane's own switches stay off under the ToLiss.
    EXPECT_EQ(Int("sim/cockpit2/switches/strobe_lights_on"), 0);
    EXPECT_EQ(Int("sim/cockpit2/autopilot/servos_on"), 0);
}

}  // namespace
