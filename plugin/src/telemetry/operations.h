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
// The UTC date is the exception: only 12.1.0 publishes it, and elsewhere it
// is made from the local date and the two clocks (see UtcDateFromLocal).
#pragma once
#include <cstdint>
#include <string>

#include "xplm.h"

namespace vantorra {

// The datarefs read, one row each; a row is bound to the first of its
// candidates the host has. The rows after the pushback are the local date,
// the local clock and the longitude, which the UTC date is made from where
// the host has no UTC date of its own; they are bound only there.
enum OperationsSource : int {
    kOpsZuluTime, kOpsZuluDay, kOpsZuluMonth,
    kOpsBeacon, kOpsLanding, kOpsNav, kOpsStrobe, kOpsTaxi,
    kOpsWindDirection, kOpsWindSpeed, kOpsOutsideAir, kOpsAltimeterSetting, kOpsIndicatedAltitude,
    kOpsAutopilot, kOpsAutothrottle, kOpsTransponderMode,
    kOpsOverVne, kOpsOverVfe, kOpsOverVle, kOpsStallWarning,
    kOpsCrashed, kOpsReplay, kOpsEngineCount, kOpsDoors, kOpsPushback,
    kOpsLocalDay, kOpsLocalMonth, kOpsLocalDateDays, kOpsLocalTime, kOpsLongitude,
    kOpsSourceCount
};

constexpr int kOpsMaxCandidates = 3;
// Elements of an array read at most: X-Plane 11 has 10 doors, 12 has 20;
// every version has 16 landing lights.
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
// types, and reads the host's version once to tell which meaning the
// transponder's integer has. Host thread, from XPluginStart.
void BindOperations();
TransponderMeaning BoundTransponderMeaning();
// Where the meaning came from: the host's internal version, else the
// datarefs only 12.x publishes.
bool BoundMeaningFromVersion();
// The row's bound candidate (0 or 1), or -1 when the host has none.
int BoundOperationsCandidate(int source);

// Calls log(path) for every candidate of each row the host has none of.
void ForEachMissingOperationsDataref(void (*log)(const char* path));

// The UTC date from the local one (month 1 to 12, day of that month) and
// the two clocks (seconds since midnight, local and UTC). The local clock
// is ahead of UTC or behind it by at most 14 hours, so the clocks alone
// leave two answers where the offset may be 10 hours or more; then the one
// nearest the longitude's solar offset (degrees east; not finite when
// unknown, and then the smaller offset) is taken. No year is known: the day
// before 1 March is the 28th of February, and the day after the 28th is
// the 1st of March. False, with day and month untouched, for a local date
// that is no date or clocks that are not finite.
bool UtcDateFromLocal(std::int32_t localDay, std::int32_t localMonth, float localSeconds, float utcSeconds,
                      float longitude, Count& day, Count& month);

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
