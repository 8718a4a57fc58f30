#include "addons.h"

#include <string>
#include <vector>

#include "standin.h"
#include "xplm.h"

namespace simhost {

const char* const kAircraftNames = "default, zibo, toliss-a20n";

namespace {

// ---- Zibo 737-800 ----------------------------------------------------------
// Its switches live in its Lua scripts, whose numbers are floats and doubles
// both; the doors' status is an int[8] (the facts give its type, not which
// element is which door: here 0 the forward entry door, 4 the forward cargo
// door).
constexpr XPLMDataTypeID kLuaNumber = xplmType_Float | xplmType_Double;
constexpr const char* kZiboLandingRetLeft = "laminar/B738/switch/land_lights_ret_left_pos";
constexpr const char* kZiboLandingRetRight = "laminar/B738/switch/land_lights_ret_right_pos";
constexpr const char* kZiboLandingLeft = "laminar/B738/switch/land_lights_left_pos";
constexpr const char* kZiboLandingRight = "laminar/B738/switch/land_lights_right_pos";
constexpr const char* kZiboPosition = "laminar/B738/toggle_switch/position_light_pos";
constexpr const char* kZiboTaxi = "laminar/B738/toggle_switch/taxi_light_brightness_pos";
constexpr const char* kZiboCmdA = "laminar/B738/autopilot/cmd_a_status";
constexpr const char* kZiboCmdB = "laminar/B738/autopilot/cmd_b_status";
constexpr const char* kZiboAutothrottle = "laminar/B738/autopilot/autothrottle_status";
constexpr const char* kZiboDoors = "laminar/B738/doors/status";
constexpr const char* kZiboTransponder = "laminar/B738/knob/transponder_pos";
constexpr int kZiboDoorCount = 8, kZiboEntryDoor = 0, kZiboCargoDoor = 4;
constexpr int kZiboDoorOpen = 0, kZiboDoorClosed = 2;

const char* const kZiboScalars[] = {kZiboLandingRetLeft, kZiboLandingRetRight, kZiboLandingLeft, kZiboLandingRight,
                                    kZiboPosition,       kZiboTaxi,            kZiboCmdA,        kZiboCmdB,
                                    kZiboAutothrottle,   kZiboTransponder};

// Where the crew has the Zibo's switches.
struct ZiboSwitches {
    int landingRet = 0;   // each retractable light: 0 retract, 1 extend, 2 on
    int landingFixed = 0; // each fixed one: 0/1
    int position = 0;     // -1 steady, 0 off, 1 strobe and steady
    int taxi = 0;         // 0 off, 1 dim, 2 bright
    int cmdA = 0, cmdB = 0, autothrottle = 0;
    int doors[kZiboDoorCount] = {2, 2, 2, 2, 2, 2, 2, 2};
    int transponder = 1;  // 0 TEST, 1 STBY, 2 ALT OFF, 3 ALT ON, 4 TA, 5 TA/RA
};

ZiboSwitches ZiboCrew(const FlightState& s) {
    ZiboSwitches z;
    z.landingRet = s.landingLights != 0 ? 2 : 0;
    z.landingFixed = s.landingLights != 0 ? 1 : 0;
    z.position = s.navLights == 0 ? 0 : s.strobeLights != 0 ? 1 : -1;
    // Bright on the way out; dim on the way in, which is still on.
    z.taxi = s.taxiLight == 0 ? 0 : s.phase == Phase::TaxiIn ? 1 : 2;
    z.cmdA = s.autopilot;
    // Both channels on the approach, as for an autoland.
    z.cmdB = s.autopilot != 0 && s.phase == Phase::Approach ? 1 : 0;
    z.autothrottle = s.autothrottle;
    z.doors[kZiboEntryDoor] = s.mainDoor > 0.5f ? kZiboDoorOpen : kZiboDoorClosed;
    z.doors[kZiboCargoDoor] = s.cargoDoor > 0.5f ? kZiboDoorOpen : kZiboDoorClosed;
    // The knob has no OFF: standby is as far as it goes.
    switch (s.transponderMode) {
        case TransponderMode::Test: z.transponder = 0; break;
        case TransponderMode::On: z.transponder = 2; break;
        case TransponderMode::Alt: z.transponder = 3; break;
        case TransponderMode::TaOnly: z.transponder = 4; break;
        case TransponderMode::TaRa: z.transponder = 5; break;
        default: z.transponder = 1; break;
    }
    return z;
}

void PublishZibo() {
    for (const char* path : kZiboScalars) standin::Publish(path, kLuaNumber);
    standin::Publish(kZiboDoors, xplmType_IntArray);
}

void SetLuaNumber(const char* path, int value) {
    standin::SetFloat(path, static_cast<float>(value));
    standin::SetDouble(path, value);
}

void WriteZibo(const ZiboSwitches& z) {
    SetLuaNumber(kZiboLandingRetLeft, z.landingRet);
    SetLuaNumber(kZiboLandingRetRight, z.landingRet);
    SetLuaNumber(kZiboLandingLeft, z.landingFixed);
    SetLuaNumber(kZiboLandingRight, z.landingFixed);
    SetLuaNumber(kZiboPosition, z.position);
    SetLuaNumber(kZiboTaxi, z.taxi);
    SetLuaNumber(kZiboCmdA, z.cmdA);
    SetLuaNumber(kZiboCmdB, z.cmdB);
    SetLuaNumber(kZiboAutothrottle, z.autothrottle);
    standin::SetIntArray(kZiboDoors, std::vector<int>(z.doors, z.doors + kZiboDoorCount));
    SetLuaNumber(kZiboTransponder, z.transponder);
}

// What the Zibo does to X-Plane's own switches: the landing lights onto
// landing_lights_switch[0..3] but not landing_lights_on, nav and strobe
// through X-Plane's commands, the taxi light onto generic_lights_switch[4]
// (which the facts file does not list: not published here) and not
// X-Plane's taxi light, the autopilot through servos_on, the autothrottle
// never (autothrottle_enabled only ever 0), the doors not known to follow,
// and the transponder's knob as TEST 3, STBY 1, anything else 2.
void ZiboOntoXPlane(const ZiboSwitches& z) {
    using namespace standin;
    const float ret = z.landingRet == 2 ? 1.0f : 0.0f, fixed = z.landingFixed == 1 ? 1.0f : 0.0f;
    SetFloatArray("sim/cockpit2/switches/landing_lights_switch", {fixed, fixed, ret, ret});
    SetInt("sim/cockpit2/switches/landing_lights_on", 0);
    SetInt("sim/cockpit/electrical/landing_lights_on", 0);
    SetInt("sim/cockpit2/switches/taxi_light_on", 0);
    SetInt("sim/cockpit/electrical/taxi_light_on", 0);
    SetInt("sim/cockpit2/autopilot/autothrottle_on", 0);
    SetFloatArray("sim/flightmodel2/misc/door_open_ratio", {});
    const int mode = z.transponder == 0 ? 3 : z.transponder == 1 ? 1 : 2;
    SetInt("sim/cockpit/radios/transponder_mode", mode);
    SetInt("sim/cockpit2/radios/actuators/transponder_mode", mode);
}

OperationsTruth ZiboTruth(const FlightState& s) {
    const ZiboSwitches z = ZiboCrew(s);
    OperationsTruth t;
    t.beacon = s.beacon != 0;  // the beacon is X-Plane's own switch
    t.landing = z.landingRet == 2 || z.landingFixed == 1;
    t.nav = z.position != 0;
    t.strobe = z.position == 1;
    t.taxi = z.taxi != 0;
    t.autopilot = z.cmdA != 0 || z.cmdB != 0;
    t.autothrottle = z.autothrottle != 0;
    for (int door : z.doors) t.doors = t.doors || door != kZiboDoorClosed;
    static const char* const kKnob[] = {"test", "standby", "on", "alt", "ta_only", "ta_ra"};
    t.transponder = kKnob[z.transponder];
    return t;
}

// ---- ToLiss A320neo ------------------------------------------------------
// A plugin written in C++: its datarefs are ints.
constexpr const char* kToLissLights = "AirbusFBW/OHPLightSwitches";
constexpr const char* kToLissAp1 = "AirbusFBW/AP1Engage";
constexpr const char* kToLissAp2 = "AirbusFBW/AP2Engage";
constexpr const char* kToLissAthr = "AirbusFBW/ATHRmode";
constexpr const char* kToLissPaxDoors = "AirbusFBW/PaxDoorModeArray";
constexpr const char* kToLissCargoDoors = "AirbusFBW/CargoDoorModeArray";
constexpr const char* kToLissTransponder = "AirbusFBW/XPDRPower";
constexpr int kToLissLightCount = 16, kToLissPaxDoorCount = 4, kToLissCargoDoorCount = 2;
enum ToLissLight { kBeacon = 0, kNavLogo = 2, kNose = 3, kLandingLeft = 4, kLandingRight = 5, kStrobe = 7 };
constexpr double kThrustReductionFt = 1500.0;

struct ToLissSwitches {
    int lights[kToLissLightCount] = {};
    int ap1 = 0, ap2 = 0;
    int athr = 0;                         // 0 off, 1 armed, 2 active
    int pax[kToLissPaxDoorCount] = {};    // 0 closed, 1 auto, 2 open
    int cargo[kToLissCargoDoorCount] = {};
    int transponder = 0;                  // 0 STBY, 3 TA, 4 TA/RA
};

ToLissSwitches ToLissCrew(const FlightState& s) {
    ToLissSwitches t;
    t.lights[kBeacon] = s.beacon;
    t.lights[kNavLogo] = s.navLights;
    t.lights[kNose] = s.taxiLight;  // TAXI; the crew never selects T.O.
    // Retracted on the ground, on where the built-in crew has them on, and
    // OFF (out but dark) in the air above 10,000 ft.
    const int landing = s.landingLights != 0 ? 2 : s.onGround != 0 ? 0 : 1;
    t.lights[kLandingLeft] = t.lights[kLandingRight] = landing;
    t.lights[kStrobe] = s.strobeLights != 0 ? 2 : 0;
    t.ap1 = s.autopilot;
    t.ap2 = s.autopilot != 0 && s.phase == Phase::Approach ? 1 : 0;
    // Armed for the take-off until the thrust levers come back to climb at
    // the thrust reduction height, active from there to the touchdown.
    const bool armed = s.phase == Phase::TakeoffRoll || s.phase == Phase::Rotation ||
                       (s.phase == Phase::Climb && s.yAgl * 3.28084 < kThrustReductionFt);
    t.athr = s.autothrottle == 0 ? 0 : armed ? 1 : 2;
    t.pax[0] = s.mainDoor > 0.5f ? 2 : 0;  // L1
    t.cargo[0] = s.cargoDoor > 0.5f ? 2 : 0;  // forward
    t.transponder = s.transponderMode == TransponderMode::Off || s.transponderMode == TransponderMode::Standby ? 0 : 4;
    return t;
}

void PublishToLiss() {
    standin::Publish(kToLissLights, xplmType_IntArray);
    standin::Publish(kToLissAp1, xplmType_Int);
    standin::Publish(kToLissAp2, xplmType_Int);
    standin::Publish(kToLissAthr, xplmType_Int);
    standin::Publish(kToLissPaxDoors, xplmType_IntArray);
    standin::Publish(kToLissCargoDoors, xplmType_IntArray);
    standin::Publish(kToLissTransponder, xplmType_Int);
}

void WriteToLiss(const ToLissSwitches& t) {
    standin::SetIntArray(kToLissLights, std::vector<int>(t.lights, t.lights + kToLissLightCount));
    standin::SetInt(kToLissAp1, t.ap1);
    standin::SetInt(kToLissAp2, t.ap2);
    standin::SetInt(kToLissAthr, t.athr);
    standin::SetIntArray(kToLissPaxDoors, std::vector<int>(t.pax, t.pax + kToLissPaxDoorCount));
    standin::SetIntArray(kToLissCargoDoors, std::vector<int>(t.cargo, t.cargo + kToLissCargoDoorCount));
    standin::SetInt(kToLissTransponder, t.transponder);
}

// Nothing is known of the ToLiss driving X-Plane's own switches (its crew
// scripts left them for its own): they stay as X-Plane has them, off.
void ToLissOntoXPlane() {
    using namespace standin;
    for (const char* path : {"sim/cockpit2/switches/beacon_on", "sim/cockpit/electrical/beacon_lights_on",
                             "sim/cockpit2/switches/landing_lights_on", "sim/cockpit/electrical/landing_lights_on",
                             "sim/cockpit2/switches/navigation_lights_on", "sim/cockpit/electrical/nav_lights_on",
                             "sim/cockpit2/switches/strobe_lights_on", "sim/cockpit/electrical/strobe_lights_on",
                             "sim/cockpit2/switches/taxi_light_on", "sim/cockpit/electrical/taxi_light_on",
                             "sim/cockpit2/autopilot/servos_on", "sim/cockpit2/autopilot/autopilot_on",
                             "sim/cockpit2/autopilot/autothrottle_on", "sim/cockpit/radios/transponder_mode",
                             "sim/cockpit2/radios/actuators/transponder_mode"}) {
        SetInt(path, 0);
    }
    SetFloatArray("sim/cockpit2/switches/landing_lights_switch", {});
    SetFloatArray("sim/flightmodel2/misc/door_open_ratio", {});
}

OperationsTruth ToLissTruth(const FlightState& s) {
    const ToLissSwitches l = ToLissCrew(s);
    OperationsTruth t;
    t.beacon = l.lights[kBeacon] != 0;
    t.nav = l.lights[kNavLogo] != 0;
    t.taxi = l.lights[kNose] != 0;
    t.landing = l.lights[kLandingLeft] == 2 || l.lights[kLandingRight] == 2;
    t.strobe = l.lights[kStrobe] == 2;
    t.autopilot = l.ap1 != 0 || l.ap2 != 0;
    t.autothrottle = l.athr != 0;
    for (int door : l.pax) t.doors = t.doors || door == 2;
    for (int door : l.cargo) t.doors = t.doors || door == 2;
    t.transponder = l.transponder == 0 ? "standby" : l.transponder == 3 ? "ta_only" : "ta_ra";
    return t;
}

// ---- Identity ---------------------------------------------------------------
// The Zibo's ICAO, tail number, description and files are the facts'; its
// author and everything of the ToLiss but its ICAO are the stand-in's own.
struct Identity {
    const char* icao;
    const char* tail;
    const char* description;
    const char* author;
    const char* livery;
    const char* relativePath;  // 12.x only
};

const Identity kZiboIdentity = {"B738", "ZB738", "Boeing 737-800X", "Zibo", "Aircraft/B737-800X/liveries/Vantorra Demo/",
                                "Aircraft/B737-800X/b738.acf"};
const Identity kToLissIdentity = {"A20N", "D-AVNA", "Airbus A320neo", "ToLiss",
                                  "Aircraft/ToLiss A320neo/liveries/Vantorra Demo/",
                                  "Aircraft/ToLiss A320neo/a20n.acf"};

void WriteIdentity(const Identity& id) {
    using namespace standin;
    SetBytes("sim/aircraft/view/acf_ICAO", id.icao);
    SetBytes("sim/aircraft/view/acf_tailnum", id.tail);
    SetBytes("sim/aircraft/view/acf_descrip", id.description);
    SetBytes("sim/aircraft/view/acf_ui_name", id.description);
    SetBytes("sim/aircraft/view/acf_author", id.author);
    SetBytes("sim/aircraft/view/acf_livery_path", id.livery);
    SetBytes("sim/aircraft/view/acf_relative_path", id.relativePath);
}

const char* TransponderWord(TransponderMode mode, bool xplane11) {
    static const char* const k12[] = {"off", "standby", "on", "alt", "test", "ground", "ta_only", "ta_ra"};
    static const char* const k11[] = {"off", "standby", "on", "test"};
    return xplane11 ? k11[TransponderModeCode(mode, true)] : k12[static_cast<int>(mode)];
}

}  // namespace

bool ParseAircraft(const std::string& name, Aircraft* aircraft) {
    if (name == "default") {
        *aircraft = Aircraft::Default;
    } else if (name == "zibo") {
        *aircraft = Aircraft::Zibo;
    } else if (name == "toliss-a20n" || name == "toliss") {
        *aircraft = Aircraft::ToLissA20N;
    } else {
        return false;
    }
    return true;
}

const char* AircraftOptionName(Aircraft aircraft) {
    switch (aircraft) {
        case Aircraft::Zibo: return "zibo";
        case Aircraft::ToLissA20N: return "toliss-a20n";
        default: return "default";
    }
}

void RegisterAddonDatarefs(Aircraft aircraft, const FlightState& state) {
    if (aircraft == Aircraft::Zibo) {
        PublishZibo();
        WriteZibo(ZiboCrew(state));
    } else if (aircraft == Aircraft::ToLissA20N) {
        PublishToLiss();
        WriteToLiss(ToLissCrew(state));
    }
}

void ApplyAddon(Aircraft aircraft, const FlightState& state, const std::string& xplane, bool registered) {
    (void)xplane;
    if (aircraft == Aircraft::Zibo) {
        WriteIdentity(kZiboIdentity);
        const ZiboSwitches z = ZiboCrew(state);
        ZiboOntoXPlane(z);
        if (registered) WriteZibo(z);
    } else if (aircraft == Aircraft::ToLissA20N) {
        WriteIdentity(kToLissIdentity);
        ToLissOntoXPlane();
        if (registered) WriteToLiss(ToLissCrew(state));
    }
}

OperationsTruth TrueOperations(Aircraft aircraft, const FlightState& s, const std::string& xplane) {
    if (aircraft == Aircraft::Zibo) return ZiboTruth(s);
    if (aircraft == Aircraft::ToLissA20N) return ToLissTruth(s);
    // X-Plane's own switches, as the version means its transponder's integer.
    OperationsTruth t;
    t.beacon = s.beacon != 0;
    t.landing = s.landingLights != 0;
    t.nav = s.navLights != 0;
    t.strobe = s.strobeLights != 0;
    t.taxi = s.taxiLight != 0;
    t.autopilot = s.autopilot != 0;
    t.autothrottle = s.autothrottle != 0;
    t.doors = s.mainDoor > 0.1f || s.cargoDoor > 0.1f;
    t.transponder = TransponderWord(s.transponderMode, xplane.rfind("11.", 0) == 0);
    return t;
}

std::string OperationsTruthText(const OperationsTruth& t) {
    auto flag = [](bool on) { return on ? "true" : "false"; };
    std::string text;
    text += std::string("beacon_light=") + flag(t.beacon);
    text += std::string(" landing_lights=") + flag(t.landing);
    text += std::string(" nav_lights=") + flag(t.nav);
    text += std::string(" strobe_lights=") + flag(t.strobe);
    text += std::string(" taxi_light=") + flag(t.taxi);
    text += std::string(" autopilot_on=") + flag(t.autopilot);
    text += std::string(" autothrottle_on=") + flag(t.autothrottle);
    text += " transponder_mode=" + t.transponder;
    text += std::string(" doors_open=") + flag(t.doors);
    return text;
}

}  // namespace simhost
