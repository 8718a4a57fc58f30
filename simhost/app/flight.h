// The built-in flight: a Boeing 737-800 from the gate at Zurich (LSZH) to the
// gate at Duesseldorf (EDDL), every phase an ACARS client has to recognise, in
// order, with the values the simulator's datarefs would show.
//
// The flight is a pure function of script time. The program advances script
// time by wall time times its time factor; the script itself holds a pause
// (the aircraft's clock stands still), a short slew (likewise) and a stretch
// at sim rate 2 (the aircraft's clock runs twice as fast), all in cruise.
#pragma once

#include <string>

namespace simhost {

enum class Phase : int {
    Parked,       // at the departure gate, engines off, parking brake set, no payload
    Boarding,     // payload comes on board
    EngineStart,  // engine 2, then engine 1, to idle
    TaxiOut,      // brake off, to the holding point, then lined up on the runway
    TakeoffRoll,  // take-off thrust down the runway
    Rotation,     // from rotation speed until clear of the ground by 35 ft
    Climb,        // gear up, flaps up in steps, to FL350
    Cruise,       // FL350 at Mach 0.78
    Descent,      // from the top of descent
    Approach,     // flaps and gear down, 3 degree glide path, flare
    Rollout,      // from touchdown, spoilers and reverse thrust
    TaxiIn,       // off the runway to the arrival gate
    Parking,      // stopped at the gate, parking brake set
    Shutdown,     // fuel cut off, engines spool down
    Deboarding,   // payload leaves
    Arrived,      // parked at the arrival gate until the script ends
};
constexpr int kPhaseCount = 16;

// Lower case words, as the program prints them.
const char* PhaseName(Phase phase);

// The transponder's modes as the crew selects them, in X-Plane 12's order
// of its integer (0 off .. 7 TA/RA). X-Plane 11 numbers them otherwise and
// has fewer: see TransponderModeCode.
enum class TransponderMode : int { Off, Standby, On, Alt, Test, Ground, TaOnly, TaRa };

// The integer the version's transponder_mode datarefs hold for the mode:
// 12.x its own order; 11.x 0 off, 1 standby, 2 on, 3 test, where "on"
// replies with the altitude too, so alt, ground and the TCAS modes are 2.
int TransponderModeCode(TransponderMode mode, bool xplane11);

// One moment of the flight, in the units and types of the datarefs that carry
// each value (see ApplyFlightState).
struct FlightState {
    Phase phase = Phase::Parked;
    double scriptSeconds = 0.0;  // where in the script, 0 .. FlightCycleSeconds()
    double flightSeconds = 0.0;  // the aircraft's own clock

    double latitude = 0.0, longitude = 0.0;  // degrees
    double elevation = 0.0;                  // metres above mean sea level
    float yAgl = 0.0f;                       // metres above the ground
    float psi = 0.0f;                        // true heading, degrees
    // X-Plane's "heading the aircraft actually flies (hpath+beta=psi)": the
    // path against the air. The flight is flown without sideslip, so it is
    // the heading, crab or not.
    float hpath = 0.0f;
    float track = 0.0f;                      // over the ground, degrees true: local_vx and local_vz follow it
    float indicatedKts = 0.0f;               // indicated airspeed, knots (as the simulator has it)
    float trueMps = 0.0f;                    // true airspeed, metres per second
    float groundMps = 0.0f;                  // ground speed, metres per second
    float mach = 0.0f;
    float vviFpm = 0.0f;                     // vertical speed, feet per minute
    float theta = 0.0f;                      // pitch, degrees
    float phi = 0.0f;                        // roll, degrees, right wing down positive
    int onGround = 1;
    float gLoad = 1.0f;                      // normal load factor, g (1 in level flight)
    float tyreDeflection = 0.0f;             // metres the tyres are pressed in, each gear alike

    // The two engines; the simulator's arrays have 8 or 16 elements, the rest stay 0.
    int engineRunning[2] = {0, 0};
    float n1[2] = {0.0f, 0.0f};              // percent
    float fuelFlowKgSec[2] = {0.0f, 0.0f};
    float throttle = 0.0f;                   // both handles, -1 full reverse .. 0 idle .. 1 full forward

    float gearDeploy = 1.0f;                 // 0 up, 1 down; the three legs alike
    float flaps = 0.0f;                      // flap deployment 0..1
    float spoilers = 0.0f;                   // speed brakes 0..1
    float parkBrake = 1.0f;                  // 0..1

    float totalKg = 0.0f;                    // empty + fuel + payload
    float fuelKg = 0.0f;
    float emptyKg = 0.0f;                    // published as acf_m_empty
    float payloadKg = 0.0f;                  // published as m_fixed, X-Plane's payload

    int com1 = 0, com1Standby = 0, com2 = 0, com2Standby = 0;  // kHz: 132805 is 132.805 MHz
    int transponder = 2000;

    // The simulator's own clock, which is not the computer's: the date and
    // time the user set for the flight, running with the aircraft's clock
    // (it stands still in a pause and a slew, and runs faster at sim rate 2).
    double zuluSeconds = 0.0;   // seconds since midnight UTC
    double localSeconds = 0.0;  // the same at the aircraft's time zone
    int zuluDay = 1, zuluMonth = 1;  // of the UTC date
    int zuluDayOfYear = 0;      // 0 for the 1st of January, as zulu_date_days counts
    int localDay = 1, localMonth = 1;  // of the date at the aircraft's time zone
    int localDayOfYear = 0;     // 0 for the 1st of January, as local_date_days counts

    // Flight operations, switched as an airline's procedures ask; ints are
    // the datarefs' 0 and 1.
    int beacon = 0, landingLights = 0, navLights = 0, strobeLights = 0, taxiLight = 0;
    // Each landing light's switch, 0 off, 0.5 half, 1 on: the two retractable
    // lights (the first two), then the two fixed ones. landingLights is 1
    // when any of them is not off.
    float landingLightSwitch[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    float windFromDeg = 0.0f;     // at the aircraft, true
    float windKts = 0.0f;         // at the aircraft
    float oatC = 15.0f;           // the air at the aircraft
    float qnhInHg = 29.92f;       // the weather's sea-level pressure where the aircraft is
    float altimeterInHg = 29.92f; // the pilot's setting: QNH below the transition, standard above
    float indicatedAltFt = 0.0f;  // what the pilot's altimeter shows with that setting
    float pressureAltFt = 0.0f;   // what it would show at standard
    int autopilot = 0;            // engaged: the servos fly the aircraft
    int autothrottle = 0;
    TransponderMode transponderMode = TransponderMode::Standby;
    int engineCount = 2;
    float mainDoor = 0.0f, cargoDoor = 0.0f;  // open ratios, 0 shut .. 1 open
    int pushback = 0;             // the tug is attached

    int paused = 0;    // sim/time/paused
    int simSpeed = 1;  // sim/time/sim_speed
    int slew = 0;      // override_planepath[0]
    int groundSpeed = 1;         // sim/time/ground_speed (and _flt): the distance multiplier
    float fuelTransferKg = 0.0f; // moved from the right wing tank to the left one
};

// Script seconds from the departure gate to the end of the parked time at the
// arrival gate: about 3590 (an hour). The timetable in docs/standin.md gives the second
// at which the program tells each phase, pause, slew and sim rate (a test
// holds it to the program's output).
double FlightCycleSeconds();

// The flight at a script time; times outside 0 .. FlightCycleSeconds() give
// the first or the last moment.
FlightState FlightAt(double scriptSeconds);

// Sets the state's clock and date from its flightSeconds: the flight's UTC
// start plus the aircraft's clock. FlightAt calls it.
void SetFlightClock(FlightState& state);

// The date and UTC time the flight starts at and the aircraft's time zone
// (seconds ahead of UTC, negative west of Greenwich, at most 14 hours
// either way), in a year without a 29th of February; before the first
// FlightAt. The defaults are the constants below. False, changing nothing,
// for a date or time that is none.
bool SetFlightStart(int utcMonth, int utcDay, double utcSeconds, double offsetSeconds);

// The flight's landing as it truly is, at the moment the wheels touch
// (between two frames, wherever the frames fall).
struct ContactTruth {
    double flightSeconds = 0.0;  // the aircraft's clock
    double fpm = 0.0;            // sink rate relative to the ground under the aircraft (negative)
    double earthFpm = 0.0;       // the same relative to the earth, as vh_ind_fpm has it
    double gPeak = 1.0;          // highest load factor from the contact until 1 s after it
    double iasKts = 0.0, gsKts = 0.0, pitch = 0.0, roll = 0.0, heading = 0.0, crab = 0.0, track = 0.0;
    double latitude = 0.0, longitude = 0.0;
    double zuluSeconds = 0.0;    // the simulator's UTC time of day
};
const ContactTruth& TouchdownTruth();
// Its sink rate, feet per minute (negative).
double TouchdownFpm();
// Its moment in script time, as --start-at takes it.
double TouchdownScriptSeconds();

// The arrival runway rises by this many percent along its length (negative:
// falls). Before the first FlightAt, which makes the script.
void SetRunwaySlope(double percent);

// The arrival as the command line chooses it: the runway's true bearing
// (NaN, the default: the bearing of the runway landed on, Duesseldorf's 05R
// as the stand-in's scenery has it; any other turns the runway about its
// landing threshold, onto ground that none of the scenery's files has as a
// runway), a wind across it near the ground in knots, from the right when
// positive, which the approach is flown crabbed into down to the touch, and
// how the landing is flown. Before the first FlightAt, which makes the
// script.
enum class Flare {
    Normal,  // from 30 ft, the sink eased to some 170 fpm by the touch
    Late,    // held off to 16 ft, the sink still easing by 300 fpm a second through the touch
    None,    // a steady 300 fpm from 30 ft through the touch
};
void SetArrival(double runwayBearingDeg, double crosswindKts, Flare flare);

// The bearing SetArrival turned the arrival runway to; NaN when it is not
// turned (the flight lands on the scenery's EDDL 05R).
double ArrivalRunwayTurnedTo();

// Zurich's runway 34 as the flight rolls it: its end (the flight lines up 60 m
// past it, and no threshold is displaced) and the far end, 16's. The
// stand-in's scenery writes LSZH's runway from these.
void FlightDepartureRunway(double* lat34, double* lon34, double* lat16, double* lon16);

// The tyres: pressed in this far at rest on the gear, metres, and not at all
// in the air. The height above ground (y_agl) is 0 at rest, so the wheels
// touch at this height; from the touch the aircraft sinks on into them,
// the deflection growing from 0 at the contact's sink rate and easing as
// they take the weight.
constexpr double kTyreRestMetres = 0.06;

// How hard a touchdown is felt: the load factor's peak above 1 per foot per
// minute of sink. A 600 fpm arrival is about 2 g, a 120 fpm one hardly felt.
constexpr double kTouchdownJoltPerFpm = 1.0 / 600.0;

// The date and time the flight starts at by default, in UTC: a summer
// morning, so that an hour's flight crosses no midnight, in Zurich's summer
// time zone (UTC+2).
constexpr int kFlightUtcMonth = 6;
constexpr int kFlightUtcDay = 15;
constexpr double kFlightUtcStartSeconds = 6 * 3600.0 + 40 * 60.0;  // 06:40:00Z
constexpr double kFlightUtcOffsetSeconds = 2 * 3600.0;

// The aircraft's fixed texts, as the simulator publishes them.
extern const char* const kAircraftIcao;
extern const char* const kAircraftTail;
extern const char* const kAircraftDescription;
extern const char* const kAircraftAuthor;
extern const char* const kAircraftLivery;

// Writes the state into the stand-in's datarefs (and the fixed texts). The
// datarefs must have been published (standin::PublishXPlaneDatarefs); those
// the chosen version lacks are left alone.
// xplane is the version whose datarefs were published (as --xplane names
// it, "11.40", "12.1.0"): it decides what the transponder's integer means.
void ApplyFlightState(const FlightState& state, const std::string& xplane = "12.1.0");

}  // namespace simhost
