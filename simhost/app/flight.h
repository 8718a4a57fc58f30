// The built-in flight: a Boeing 737-800 from the gate at Zurich (LSZH) to the
// gate at Duesseldorf (EDDL), every phase an ACARS client has to recognise, in
// order, with the values the simulator's datarefs would show.
//
// The flight is a pure function of script time. The program advances script
// time by wall time times its time factor; the script itself holds a pause
// (the aircraft's clock stands still), a short slew (likewise) and a stretch
// at sim rate 2 (the aircraft's clock runs twice as fast), all in cruise.
#pragma once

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
    float hpath = 0.0f;                      // track over the ground, degrees
    float indicatedKts = 0.0f;               // indicated airspeed, knots (as the simulator has it)
    float trueMps = 0.0f;                    // true airspeed, metres per second
    float groundMps = 0.0f;                  // ground speed, metres per second
    float mach = 0.0f;
    float vviFpm = 0.0f;                     // vertical speed, feet per minute
    float theta = 0.0f;                      // pitch, degrees
    float phi = 0.0f;                        // roll, degrees, right wing down positive
    int onGround = 1;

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

    int paused = 0;    // sim/time/paused
    int simSpeed = 1;  // sim/time/sim_speed
    int slew = 0;      // override_planepath[0]
};

// Script seconds from the departure gate to the end of the parked time at the
// arrival gate: about 3590 (an hour). The README's timetable gives the second
// at which the program tells each phase, pause, slew and sim rate (a test
// holds it to the program's output).
double FlightCycleSeconds();

// The flight at a script time; times outside 0 .. FlightCycleSeconds() give
// the first or the last moment.
FlightState FlightAt(double scriptSeconds);

// The sink rate of the touchdown, feet per minute (negative): the vertical
// speed of the last moment in the air.
double TouchdownFpm();

// The aircraft's fixed texts, as the simulator publishes them.
extern const char* const kAircraftIcao;
extern const char* const kAircraftTail;
extern const char* const kAircraftDescription;
extern const char* const kAircraftAuthor;
extern const char* const kAircraftLivery;

// Writes the state into the stand-in's datarefs (and the fixed texts). The
// datarefs must have been published (standin::PublishXPlaneDatarefs); those
// the chosen version lacks are left alone.
void ApplyFlightState(const FlightState& state);

}  // namespace simhost
