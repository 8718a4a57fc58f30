#include "recorder/flight_record.h"

#include <cmath>
#include <cstdint>
#include <limits>

#include "host/touchdown_watch.h"
#include "telemetry/format.h"
#include "telemetry/json.h"
#include "xplm.h"

namespace vantorra {

namespace {

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kKnotsPerMetrePerSecond = 1.943844f;
// X-Plane 12.0.8 has 16 engines, earlier versions 8.
constexpr int kMaxEngines = 16;
// Frames after a replay or an overridden position in which a move is its
// return to where the flight was, not the pilot's: high in the air the
// watcher looks at the position every 8th frame, and where the host calls the
// callbacks the other way round this one hears of it a frame later.
constexpr int kReturnFrames = 9;

enum Path {
    OnGround, Agl, LoadFactor, Airspeed, Groundspeed, Pitch, Roll, Heading, Latitude, Longitude, Zulu, Clock,
    Paused, Replay, Override, Altimeter, SimSpeed, DistanceFloat, DistanceInt, FuelTotal, Weight, Engines,
    kPathCount
};

struct PathRow {
    const char* path;
    XPLMDataTypeID kind;
};

constexpr PathRow kPaths[kPathCount] = {
    {"sim/flightmodel/failures/onground_any", xplmType_Int},
    {"sim/flightmodel/position/y_agl", xplmType_Float},
    {"sim/flightmodel/forces/g_nrml", xplmType_Float},
    {"sim/flightmodel/position/indicated_airspeed", xplmType_Float},
    {"sim/flightmodel/position/groundspeed", xplmType_Float},
    {"sim/flightmodel/position/theta", xplmType_Float},
    {"sim/flightmodel/position/phi", xplmType_Float},
    {"sim/flightmodel/position/psi", xplmType_Float},
    {"sim/flightmodel/position/latitude", xplmType_Double},
    {"sim/flightmodel/position/longitude", xplmType_Double},
    {"sim/time/zulu_time_sec", xplmType_Float},
    {"sim/time/total_running_time_sec", xplmType_Float},
    {"sim/time/paused", xplmType_Int},
    {"sim/time/is_in_replay", xplmType_Int},
    {"sim/operation/override/override_planepath", xplmType_IntArray},
    {"sim/cockpit2/gauges/indicators/altitude_ft_pilot", xplmType_Float},
    {"sim/time/sim_speed", xplmType_Int},
    // The distance multiplier: the float from 11.33 on, the integer before.
    {"sim/time/ground_speed_flt", xplmType_Float},
    {"sim/time/ground_speed", xplmType_Int},
    {"sim/flightmodel/weight/m_fuel_total", xplmType_Float},
    {"sim/flightmodel/weight/m_total", xplmType_Float},
    {"sim/flightmodel/engine/ENGN_running", xplmType_IntArray},
};

// What the values at a lift-off are, kept until it proves one.
struct TakeOff {
    float zulu, ias, pitch, roll, heading, track;
    double lat, lon;
    float weight, fuel;
};

// Everything the recorder keeps; the host's thread alone touches it.
struct Recorder {
    XPLMDataRef handles[kPathCount] = {};
    bool published[kPathCount] = {};

    FlightRecord record;

    bool haveClock = false;
    float lastClock = 0.0f;
    int sinceNotFlown = kReturnFrames;  // frames since the last replayed or overridden one
    unsigned movesSeen = 0;             // the watcher's count, as last read

    // Where the aircraft is between the air and the ground.
    bool seenGround = false;  // a ground frame this flight, so gearAgl means something
    float gearAgl = 0.0f;     // the height above the ground on the gear, at the last ground frame
    bool flying = false;      // really left the ground since the last ground frame
    bool liftOffOpen = false; // in the air after a take-off roll, not yet 1.5 m up
    // A lift-off while the landing is still open: the take-off only if the
    // aircraft climbs away (a touch-and-go), a bounce if it comes back first.
    bool takeOffToConfirm = false;
    TakeOff liftOff = {};
    bool fastRun = false;     // on a run past 40 kt (roll, rejected roll) or a rollout, until 30 kt
    bool rolledPast40 = false;
    bool braking = false;     // below 30 kt after such a run, still slowing down hard
    float lastGsKts = kNaN;
    float heldTaxiKts = kNaN; // taxi speeds above 15 kt since the aircraft was last slower

    // Engines and fuel.
    bool enginesStarted = false;  // an engine has run this flight
    bool stoppedAfterLanding = false;
    bool haveFuel = false;
    float fuelLow = 0.0f;  // the level a rise is measured from
    bool refuelling = false;
};

Recorder rec;

float ReadFloat(Path p) {
    const XPLMDataRef h = rec.handles[p];
    return h != nullptr ? XPLMGetDataf(h) : kNaN;
}

double ReadDouble(Path p) {
    const XPLMDataRef h = rec.handles[p];
    return h != nullptr ? XPLMGetDatad(h) : std::numeric_limits<double>::quiet_NaN();
}

bool ReadFlag(Path p) {
    const XPLMDataRef h = rec.handles[p];
    return h != nullptr && XPLMGetDatai(h) != 0;
}

bool Overridden() {
    const XPLMDataRef h = rec.handles[Override];
    if (h == nullptr) return false;
    int first = 0;
    return XPLMGetDatavi(h, &first, 0, 1) == 1 && first != 0;
}

// True when any engine runs; where the host lacks the array, true from the
// flight's first frame, so that the fuel is followed from there.
bool AnyEngineRunning() {
    const XPLMDataRef h = rec.handles[Engines];
    if (h == nullptr) return true;
    int running[kMaxEngines] = {};
    int got = XPLMGetDatavi(h, running, 0, kMaxEngines);
    if (got > kMaxEngines) got = kMaxEngines;
    for (int i = 0; i < got; ++i) {
        if (running[i] != 0) return true;
    }
    return false;
}

// The product of the two multipliers; a missing one counts as 1, both
// missing as not a number.
float TimeCompression() {
    const bool haveSpeed = rec.handles[SimSpeed] != nullptr;
    float distance = kNaN;
    if (rec.handles[DistanceFloat] != nullptr) {
        distance = XPLMGetDataf(rec.handles[DistanceFloat]);
    } else if (rec.handles[DistanceInt] != nullptr) {
        distance = static_cast<float>(XPLMGetDatai(rec.handles[DistanceInt]));
    }
    if (!haveSpeed && distance != distance) return kNaN;
    const float speed = haveSpeed ? static_cast<float>(XPLMGetDatai(rec.handles[SimSpeed])) : 1.0f;
    return speed * (distance == distance ? distance : 1.0f);
}

// A not-a-number never wins a comparison, so one bad frame cannot hide a
// true peak, and the first finite value replaces the record's null.
void Max(float& into, float value) {
    if (value > into || (into != into && value == value)) into = value;
}
void Min(float& into, float value) {
    if (value < into || (into != into && value == value)) into = value;
}

void BeginFlight() {
    FlightRecord fresh;
    if (rec.handles[SimSpeed] != nullptr || rec.handles[DistanceFloat] != nullptr ||
        rec.handles[DistanceInt] != nullptr) {
        fresh.max_time_compression = 1.0f;
        fresh.time_compressed_sec = 0.0;
    }
    if (rec.handles[Paused] != nullptr) fresh.paused_sec = 0.0;
    fresh.repositions_known = rec.handles[Latitude] != nullptr && rec.handles[Longitude] != nullptr;
    if (rec.handles[FuelTotal] != nullptr) fresh.fuel_added_kg = 0.0;
    if (rec.handles[OnGround] != nullptr) fresh.airborne_sec = 0.0;
    fresh.flight_start_zulu_sec = ReadFloat(Zulu);
    rec.record = fresh;
    rec.movesSeen = TouchdownRepositionCount();
    rec.seenGround = false;
    rec.flying = false;
    rec.liftOffOpen = false;
    rec.takeOffToConfirm = false;
    rec.fastRun = false;
    rec.rolledPast40 = false;
    rec.braking = false;
    rec.lastGsKts = kNaN;
    rec.heldTaxiKts = kNaN;
    rec.enginesStarted = false;
    rec.stoppedAfterLanding = false;
    rec.haveFuel = false;
    rec.refuelling = false;
}

// The fuel's total on a frame after the first engine start: it follows the
// level down at once (burn, a dump) and counts a rise once it passes
// kRefuelKg, all of it, and every rise after it until the level falls again
// (a refuel that takes a while).
void FollowFuel() {
    const float total = ReadFloat(FuelTotal);
    if (total != total) return;
    if (!rec.haveFuel) {
        rec.haveFuel = true;
        rec.fuelLow = total;
        return;
    }
    if (total < rec.fuelLow) {
        rec.fuelLow = total;
        rec.refuelling = false;
    } else if (rec.refuelling ? total > rec.fuelLow : total > rec.fuelLow + kRefuelKg) {
        rec.record.fuel_added_kg += static_cast<double>(total - rec.fuelLow);
        rec.fuelLow = total;
        rec.refuelling = true;
    }
}

void TakeOffValues(float iasKts) {
    TakeOff& t = rec.liftOff;
    t.zulu = ReadFloat(Zulu);
    t.ias = iasKts;
    t.pitch = ReadFloat(Pitch);
    t.roll = ReadFloat(Roll);
    t.heading = ReadFloat(Heading);
    // The runway is the one flown along, which in a crosswind is not the nose's.
    const float track = CurrentGroundTrack();
    t.track = track == track ? track : t.heading;
    t.lat = ReadDouble(Latitude);
    t.lon = ReadDouble(Longitude);
    t.weight = ReadFloat(Weight);
    t.fuel = ReadFloat(FuelTotal);
}

void RecordTakeOff() {
    FlightRecord& r = rec.record;
    const TakeOff& t = rec.liftOff;
    r.takeoff = true;
    r.takeoff_zulu_sec = t.zulu;
    r.takeoff_ias_kts = t.ias;
    r.takeoff_pitch_deg = t.pitch;
    r.takeoff_roll_deg = t.roll;
    r.takeoff_heading = t.heading;
    r.takeoff_lat = t.lat;
    r.takeoff_lon = t.lon;
    r.takeoff_track = t.track;
    r.takeoff_weight_kg = t.weight;
    r.takeoff_fuel_kg = t.fuel;
}

void AirFrame(double dt) {
    FlightRecord& r = rec.record;
    r.airborne_sec += dt;
    const float g = ReadFloat(LoadFactor);
    Max(r.max_g, g);
    Min(r.min_g, g);
    Max(r.max_bank_deg, std::fabs(ReadFloat(Roll)));
    const float pitch = ReadFloat(Pitch);
    Max(r.max_pitch_deg, pitch);
    Min(r.min_pitch_deg, pitch);
    const float ias = ReadFloat(Airspeed);
    Max(r.max_ias_kts, ias);
    // The altimeter only when the speed would raise the low peak.
    if ((ias > r.max_ias_below_10000_kts || (r.max_ias_below_10000_kts != r.max_ias_below_10000_kts && ias == ias)) &&
        ReadFloat(Altimeter) < kLowAltitudeFt) {
        r.max_ias_below_10000_kts = ias;
    }
    if (rec.flying) {
        // Past the height that arms the landing watcher before the next
        // touch, the lift that left an open landing was a take-off; its
        // values stay the lift-off's own.
        if (rec.takeOffToConfirm && !(ReadFloat(Agl) <= kArmAglMetres)) {
            rec.takeOffToConfirm = false;
            if (!r.takeoff) RecordTakeOff();
        }
        return;
    }
    if (!rec.seenGround) {
        // The flight began in the air: it is flying already.
        rec.flying = true;
        return;
    }
    if (!rec.liftOffOpen && rec.rolledPast40 && !r.takeoff) {
        rec.liftOffOpen = true;
        TakeOffValues(ias);
    }
    const float agl = ReadFloat(Agl);
    if (agl >= rec.gearAgl + kLiftOffMetres || agl != agl) {
        rec.flying = true;
        if (rec.liftOffOpen && !r.takeoff) {
            // While the landing is open the watcher counts a return to the
            // ground as its bounce: the same lift is no take-off unless the
            // aircraft climbs away.
            const TouchdownRecord landing = LatestTouchdown();
            if (landing.count > 0 && !landing.settled) {
                rec.takeOffToConfirm = true;
            } else {
                RecordTakeOff();
            }
        }
        rec.liftOffOpen = false;
        rec.fastRun = false;
        rec.rolledPast40 = false;
    }
}

void GroundFrame(double dt) {
    FlightRecord& r = rec.record;
    const float gsKts = ReadFloat(Groundspeed) * kKnotsPerMetrePerSecond;
    const float lastKts = rec.lastGsKts;
    rec.lastGsKts = gsKts;
    rec.gearAgl = ReadFloat(Agl);
    rec.seenGround = true;
    rec.liftOffOpen = false;  // back on the gear before it climbed: the roll goes on
    rec.takeOffToConfirm = false;  // back before it climbed away: a bounce
    if (rec.flying) {
        // An arrival: its rollout is no taxi down to 30 kt.
        rec.flying = false;
        rec.fastRun = gsKts >= kRollEndKts;
        rec.rolledPast40 = gsKts > kTakeoffRollKts;
        rec.braking = !rec.fastRun;
        rec.heldTaxiKts = kNaN;
    }
    if (gsKts > kTakeoffRollKts) {
        rec.fastRun = true;
        rec.rolledPast40 = true;
        rec.braking = false;
        rec.heldTaxiKts = kNaN;  // they were this roll's
    } else if (rec.fastRun && gsKts < kRollEndKts) {
        // A rollout or a rejected take-off comes below 30 kt: its braking
        // ends when the speed no longer falls fast.
        rec.fastRun = false;
        rec.rolledPast40 = false;
        rec.braking = true;
    } else if (rec.braking && dt > 0.0 &&
               !(static_cast<double>(lastKts - gsKts) >= static_cast<double>(kBrakingKtsPerSecond) * dt)) {
        rec.braking = false;
    }
    if (!rec.fastRun && !rec.braking && gsKts == gsKts) {
        if (gsKts < kTaxiHoldKts) {
            Max(r.max_taxi_gs_kts, rec.heldTaxiKts);
            Max(r.max_taxi_gs_kts, gsKts);
            rec.heldTaxiKts = kNaN;
        } else {
            Max(rec.heldTaxiKts, gsKts);
        }
    }
}

}  // namespace

FlightRecord::FlightRecord()
    : max_g(kNaN),
      min_g(kNaN),
      max_bank_deg(kNaN),
      max_pitch_deg(kNaN),
      min_pitch_deg(kNaN),
      max_ias_kts(kNaN),
      max_ias_below_10000_kts(kNaN),
      max_taxi_gs_kts(kNaN),
      max_time_compression(kNaN),
      time_compressed_sec(std::numeric_limits<double>::quiet_NaN()),
      paused_sec(std::numeric_limits<double>::quiet_NaN()),
      fuel_added_kg(std::numeric_limits<double>::quiet_NaN()),
      airborne_sec(std::numeric_limits<double>::quiet_NaN()),
      flight_start_zulu_sec(kNaN) {}

void BindFlightRecord() {
    rec = Recorder();
    for (int i = 0; i < kPathCount; ++i) {
        const XPLMDataRef h = XPLMFindDataRef(kPaths[i].path);
        rec.published[i] = h != nullptr;
        // The host converts nothing: a read of a kind it does not declare
        // would give 0, which the record would keep as a true value.
        if (h != nullptr && (XPLMGetDataRefTypes(h) & kPaths[i].kind) != 0) rec.handles[i] = h;
    }
    // The integer multiplier only where the float one is missing.
    if (rec.handles[DistanceFloat] != nullptr) rec.handles[DistanceInt] = nullptr;
    BeginFlight();
}

void ForEachMissingFlightRecordDataref(void (*each)(const char* path)) {
    for (int i = 0; i < kPathCount; ++i) {
        if (rec.published[i]) continue;
        if (i == DistanceFloat && rec.published[DistanceInt]) continue;
        if (i == DistanceInt && rec.published[DistanceFloat]) continue;
        each(kPaths[i].path);
    }
}

float OnFlightRecordFrame(float elapsedSinceLastCall, float, int, void*) {
    // Nothing here can throw: reads of plain values and arithmetic on a
    // static record.
    if (ReadFlag(Replay) || Overridden()) {
        // What is shown is not flown; the move back to the flight at its end
        // is none of the pilot's.
        rec.sinceNotFlown = 0;
        rec.haveClock = false;
        rec.movesSeen = TouchdownRepositionCount();
        return kEveryFrame;
    }
    const unsigned moves = TouchdownRepositionCount();
    if (moves != rec.movesSeen) {
        if (rec.sinceNotFlown >= kReturnFrames && rec.record.repositions < std::numeric_limits<std::int32_t>::max()) {
            rec.record.repositions += static_cast<std::int32_t>(moves - rec.movesSeen);
        }
        rec.movesSeen = moves;
    }
    if (rec.sinceNotFlown < kReturnFrames) ++rec.sinceNotFlown;
    if (ReadFlag(Paused)) {
        // Real seconds: the simulator's clock stands still in a pause.
        if (elapsedSinceLastCall > 0.0f) rec.record.paused_sec += static_cast<double>(elapsedSinceLastCall);
        return kEveryFrame;
    }

    // Simulated seconds: the clock runs faster at a higher sim rate. A float
    // counted from the simulator's start, but the sum of its steps is the
    // difference of its ends, as exact as the clock itself.
    double dt = 0.0;
    if (rec.handles[Clock] != nullptr) {
        const float now = XPLMGetDataf(rec.handles[Clock]);
        if (rec.haveClock && now >= rec.lastClock) dt = static_cast<double>(now - rec.lastClock);
        rec.haveClock = now == now;
        rec.lastClock = now;
    } else if (elapsedSinceLastCall > 0.0f) {
        const float speed = rec.handles[SimSpeed] != nullptr ? static_cast<float>(XPLMGetDatai(rec.handles[SimSpeed])) : 1.0f;
        dt = static_cast<double>(elapsedSinceLastCall * (speed > 0.0f ? speed : 1.0f));
    }

    FlightRecord& r = rec.record;
    const float compression = TimeCompression();
    Max(r.max_time_compression, compression);
    if (compression > kCompressedAbove) r.time_compressed_sec += dt;

    if (rec.handles[OnGround] == nullptr) {
        if (!rec.enginesStarted && AnyEngineRunning()) rec.enginesStarted = true;
        if (rec.enginesStarted) FollowFuel();
        return kEveryFrame;
    }
    const bool onGround = XPLMGetDatai(rec.handles[OnGround]) != 0;
    if (onGround) {
        // In the air the engines need no look once one has run: a
        // turnaround begins on the ground.
        const bool running = AnyEngineRunning();
        if (!running) {
            if (!rec.stoppedAfterLanding && LatestTouchdown().count > 0) rec.stoppedAfterLanding = true;
        } else if (rec.stoppedAfterLanding) {
            StartTouchdownFlight();
            BeginFlight();
        }
        if (running && !rec.enginesStarted) rec.enginesStarted = true;
        GroundFrame(dt);
    } else {
        if (!rec.enginesStarted && AnyEngineRunning()) rec.enginesStarted = true;
        AirFrame(dt);
    }
    // Once every engine has stopped after the landing the leg is over: a
    // refuel at the gate is the next leg's load.
    if (rec.enginesStarted && !rec.stoppedAfterLanding) FollowFuel();
    return kEveryFrame;
}

void OnFlightRecordMessage(int message, void* param) {
    if (message == kMessageAirportLoaded ||
        (message == kMessagePlaneLoaded && reinterpret_cast<std::intptr_t>(param) == 0)) {
        BeginFlight();
        rec.haveClock = false;
    }
}

const FlightRecord& LatestFlightRecord() {
    return rec.record;
}

namespace {

// Keys with their commas (about 560 bytes), a coordinate of at most
// kFixedTextMax twice, twenty-one numbers of at most 45 characters and an
// integer.
constexpr std::size_t kRecordPartMax = 600 + 2 * kFixedTextMax + 21 * 45 + 11;

void AppendTakeOff(std::string& out, bool known, float value, int decimals) {
    AppendFixed(out, known ? value : kNaN, decimals);
}

}  // namespace

void AppendFlightRecordMembers(const FlightRecord& r, std::string& out) {
    if (!out.empty() && out.back() == '}') out.pop_back();
    out.reserve(out.size() + kRecordPartMax + 1);
    const bool t = r.takeoff;
    out.append(",\"takeoff_zulu_sec\":");
    AppendTakeOff(out, t, r.takeoff_zulu_sec, 1);
    out.append(",\"takeoff_ias_kts\":");
    AppendTakeOff(out, t, r.takeoff_ias_kts, 1);
    out.append(",\"takeoff_pitch_deg\":");
    AppendTakeOff(out, t, r.takeoff_pitch_deg, 2);
    out.append(",\"takeoff_roll_deg\":");
    AppendTakeOff(out, t, r.takeoff_roll_deg, 2);
    out.append(",\"takeoff_heading\":");
    AppendTakeOff(out, t, r.takeoff_heading, 2);
    // A coordinate needs its six decimals of the double the host gives.
    out.append(",\"takeoff_lat\":");
    AppendFixedDouble(out, t ? r.takeoff_lat : std::numeric_limits<double>::quiet_NaN(), 6);
    out.append(",\"takeoff_lon\":");
    AppendFixedDouble(out, t ? r.takeoff_lon : std::numeric_limits<double>::quiet_NaN(), 6);
    out.append(",\"takeoff_weight_kg\":");
    AppendTakeOff(out, t, r.takeoff_weight_kg, 0);
    out.append(",\"takeoff_fuel_kg\":");
    AppendTakeOff(out, t, r.takeoff_fuel_kg, 0);
    out.append(",\"max_g\":");
    AppendFixed(out, r.max_g, 2);
    out.append(",\"min_g\":");
    AppendFixed(out, r.min_g, 2);
    out.append(",\"max_bank_deg\":");
    AppendFixed(out, r.max_bank_deg, 1);
    out.append(",\"max_pitch_deg\":");
    AppendFixed(out, r.max_pitch_deg, 1);
    out.append(",\"min_pitch_deg\":");
    AppendFixed(out, r.min_pitch_deg, 1);
    out.append(",\"max_ias_kts\":");
    AppendFixed(out, r.max_ias_kts, 1);
    out.append(",\"max_ias_below_10000_kts\":");
    AppendFixed(out, r.max_ias_below_10000_kts, 1);
    out.append(",\"max_taxi_gs_kts\":");
    AppendFixed(out, r.max_taxi_gs_kts, 1);
    out.append(",\"max_time_compression\":");
    AppendFixed(out, r.max_time_compression, 1);
    // The sums are kept in doubles so that hours of frames lose nothing;
    // written whole, a float holds them to far better than a second.
    out.append(",\"time_compressed_sec\":");
    AppendFixed(out, static_cast<float>(r.time_compressed_sec), 0);
    out.append(",\"paused_sec\":");
    AppendFixed(out, static_cast<float>(r.paused_sec), 0);
    out.append(",\"repositions\":");
    if (r.repositions_known) {
        AppendInteger(out, r.repositions);
    } else {
        out.append("null", 4);
    }
    out.append(",\"fuel_added_kg\":");
    AppendFixed(out, static_cast<float>(r.fuel_added_kg), 0);
    out.append(",\"airborne_sec\":");
    AppendFixed(out, static_cast<float>(r.airborne_sec), 0);
    out.append(",\"flight_start_zulu_sec\":");
    AppendFixed(out, r.flight_start_zulu_sec, 1);
    out.push_back('}');
}

}  // namespace vantorra
