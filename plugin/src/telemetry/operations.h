// Flight operations on the extended stream: the simulator's UTC clock, the
// lights, the wind and the air, the altimeter, the autopilot, the transponder's
// mode, the warnings, a crash, replay, the engines, the doors and a pushback.
// What a virtual airline's log checks beyond the snapshot.
//
// X-Plane moved several of these between versions (a new wind at the
// aircraft in 12.0.8, the pushback tug only in 12.1.0) and changed what the
// transponder's integer means in 12. So each member has a short list of
// candidate datarefs, the one the version means for it first; at start the
// first the host has is bound, and a member the host has none of is null.
#pragma once
#include <cstdint>
#include <string>

#include "xplm.h"

namespace vantorra {

// The datarefs read, one row each; a row is bound to the first of its
// candidates the host has.
enum OperationsSource : int {
    kOpsZuluTime, kOpsZuluDay, kOpsZuluMonth,
    kOpsBeacon, kOpsLanding, kOpsNav, kOpsStrobe, kOpsTaxi,
    kOpsWindDirection, kOpsWindSpeed, kOpsOutsideAir, kOpsAltimeterSetting, kOpsIndicatedAltitude,
    kOpsAutopilot, kOpsAutothrottle, kOpsTransponderMode,
    kOpsOverVne, kOpsOverVfe, kOpsOverVle, kOpsStallWarning,
    kOpsCrashed, kOpsReplay, kOpsEngineCount, kOpsDoors, kOpsPushback,
    kOpsSourceCount
};

constexpr int kOpsMaxCandidates = 2;
// Doors read at most: X-Plane 11 has 10, 12 has 20.
constexpr int kOpsMaxDoors = 20;

struct OperationsCandidate {
    const char* path;  // nullptr ends a row's list
    // What the host's value is multiplied by for the member's unit (the
    // wind's metres per second to knots); 1 for the rest.
    float scale;
};

struct OperationsRow {
    OperationsCandidate candidates[kOpsMaxCandidates];
};

extern const OperationsRow kOperationsRows[kOpsSourceCount];

// A member that may be null: a number is not finite when unknown, the others
// say so themselves.
enum class Flag : std::int8_t { Unknown = -1, Off = 0, On = 1 };
struct Count {
    bool known = false;
    std::int32_t value = 0;
};

// One reading of the members, in their units and order.
struct OperationsSample {
    float zulu_time_sec = 0.0f;
    Count zulu_day, zulu_month;
    Flag beacon_light = Flag::Unknown, landing_lights = Flag::Unknown, nav_lights = Flag::Unknown,
         strobe_lights = Flag::Unknown, taxi_light = Flag::Unknown;
    float wind_dir_deg = 0.0f, wind_speed_kts = 0.0f, oat_c = 0.0f, altimeter_inhg = 0.0f, indicated_alt_ft = 0.0f;
    Flag autopilot_on = Flag::Unknown, autothrottle_on = Flag::Unknown;
    const char* transponder_mode = nullptr;  // one of the fixed words, or nullptr for null
    Flag overspeed = Flag::Unknown, stall_warning = Flag::Unknown, crashed = Flag::Unknown,
         in_replay = Flag::Unknown;
    Count engine_count;
    Flag doors_open = Flag::Unknown, pushback = Flag::Unknown;
};

// How the running version means the transponder's integer.
enum class TransponderMeaning { XPlane11, XPlane12 };

// Finds each row's first candidate the host has and asks once for its
// types, and tells from datarefs that only 12.x publishes which meaning the
// transponder's integer has. Host thread, from XPluginStart.
void BindOperations();
TransponderMeaning BoundTransponderMeaning();
// The row's bound candidate (0 or 1), or -1 when the host has none.
int BoundOperationsCandidate(int source);

// Calls log(path) for every candidate of each row the host has none of.
void ForEachMissingOperationsDataref(void (*log)(const char* path));

// The word of a transponder mode integer as the version means it; nullptr
// for a code it does not know.
const char* TransponderModeText(std::int32_t code, TransponderMeaning meaning);

// Reads each bound row once (the three overspeed flags are three reads, the
// doors one read of the array). Never fails and allocates nothing. Host
// thread, on a tick that sends an extended message.
void SampleOperations(OperationsSample& sample);

// Puts the members in front of message's closing brace, growing it at most
// once to its size: an extended message as the touchdown part leaves it.
void AppendOperationsMembers(const OperationsSample& sample, std::string& message);

}  // namespace vantorra
