// The flight record: what a virtual airline grades a flight by, kept from
// every frame the simulator draws, because most of it is short (a 0.3 s bank
// of 40°, a 2.2 g pull) and falls between two messages, and a client that
// connects late (a tracker started after the take-off, or restarted) would
// never see it otherwise. A flight-loop callback of its own, registered
// beside the touchdown watcher's.
//
// A flight begins when the plugin starts, when the user's aircraft is loaded
// or placed at an airport, and at the first engine start after a landing
// when every engine had stopped on the ground (a turnaround is a new leg);
// the landing record begins again with it. Paused frames count only for the
// pause's time; replay and an overridden position count for nothing.
#pragma once
#include <cstdint>
#include <string>

namespace vantorra {

// Knots of ground speed on the ground past which a run is a take-off roll
// (or a rejected one), and below which a run that passed it, or a landing's
// rollout, has ended.
constexpr float kTakeoffRollKts = 40.0f;
constexpr float kRollEndKts = 30.0f;
// A rollout or a rejected take-off goes on below 30 kt while the aircraft
// still brakes: until its speed falls by less than this many knots a second
// of simulated time. An airliner rolling on idle thrust gains or loses less
// than that; braking takes off more. The tail of the braking is no taxi
// speed; taken as one, every landing would read a 30 kt taxi.
constexpr float kBrakingKtsPerSecond = 0.5f;
// A take-off roll counts from the last moment before it passed 40 kt at which
// the aircraft was slower than this: a line-up, even a rolling one, turns onto
// the runway slower. Taxi speeds above it are held until the aircraft slows
// below it again, as they may yet turn out to be a take-off roll's.
constexpr float kTaxiHoldKts = 15.0f;
// Metres the height above the ground must rise over its height on the gear
// before a lift-off is one: flickers of the ground flag on a rough runway
// leave the aircraft on its gear, a real lift-off climbs 1.5 m within a
// second.
constexpr float kLiftOffMetres = 1.5f;
// Kilograms the fuel's total must rise above its lowest level before it is a
// refuel: a transfer between tanks leaves the total as it is, and the float
// sum of nine tanks of an airliner moves by grams, while no refuel is as
// small. Once past it, every kilogram of the rise counts, from its start.
constexpr float kRefuelKg = 5.0f;
// Above this product of the two multipliers a frame is time-compressed.
constexpr float kCompressedAbove = 1.001f;
// Altitude on the pilot's altimeter below which airspeed is also held
// against the 250 kt limit, feet.
constexpr float kLowAltitudeFt = 10000.0f;

// One flight's record, in the members' units. A number that is not finite is
// written null: not yet this flight, or the host lacks its dataref.
struct FlightRecord {
    bool takeoff = false;  // the take-off members mean nothing until it is true
    float takeoff_zulu_sec = 0.0f, takeoff_ias_kts = 0.0f, takeoff_pitch_deg = 0.0f, takeoff_roll_deg = 0.0f,
          takeoff_heading = 0.0f;
    double takeoff_lat = 0.0, takeoff_lon = 0.0;
    // Degrees true: the track over the ground at the lift-off, or the heading
    // where the host gives no velocity; for the take-off's runway, not a member.
    float takeoff_track = 0.0f;
    float takeoff_weight_kg = 0.0f, takeoff_fuel_kg = 0.0f;

    float max_g, min_g, max_bank_deg, max_pitch_deg, min_pitch_deg, max_ias_kts, max_ias_below_10000_kts,
        max_taxi_gs_kts;
    float max_time_compression;
    double time_compressed_sec, paused_sec;
    bool repositions_known = false;
    std::int32_t repositions = 0;
    double fuel_added_kg, airborne_sec;
    float flight_start_zulu_sec;

    FlightRecord();
};

// Finds the record's datarefs and asks once for their types, and begins the
// first flight. A path the host lacks, or declares without the kind it is read
// with, keeps a null handle and its members null. Host thread, after
// BindTouchdownWatch and before the callback is registered.
void BindFlightRecord();

// The record's paths the host does not publish, for the start's log; a path
// with an alternative the host has (ground_speed for ground_speed_flt) is
// not named.
void ForEachMissingFlightRecordDataref(void (*each)(const char* path));

// The callback, registered with kEveryFrame and a null refcon after the
// watcher's. Allocates nothing, takes no lock, calls the host for nothing but
// reads of the datarefs bound at start, returns kEveryFrame.
float OnFlightRecordFrame(float elapsedSinceLastCall, float elapsedSinceLastFlightLoop, int counter, void* refcon);

// Messages 102 (the user's aircraft, parameter 0) and 103 begin a new flight.
void OnFlightRecordMessage(int message, void* param);

// The record as it stands: the tick reads it on the host's thread, where the
// callback writes it, so without a lock.
const FlightRecord& LatestFlightRecord();

// Puts the record's members in front of message's closing brace, growing it
// at most once: an extended message as the flight operations leave it.
void AppendFlightRecordMembers(const FlightRecord& record, std::string& message);

}  // namespace vantorra
