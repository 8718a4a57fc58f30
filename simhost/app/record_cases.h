// What a flight record must catch, played over the built-in flight on
// command (see control.h): the moments a tracker sampling twice a second
// misses (a bank, a pull), a taxi too fast, a rejected take-off, a
// turnaround. Each lays itself over the flight's moment, as a bounce does;
// the flight itself stays as it is.
#pragma once

#include "flight.h"

namespace simhost {

// Seconds of script time a manoeuvre takes to reach its value and to leave
// it again: short, so that a bank of 0.3 s is over between two messages.
constexpr double kManoeuvreRampSeconds = 0.1;

// A bank or a pull: the roll or the load factor goes from the flight's own
// to the manoeuvre's value, holds it exactly for its seconds, and goes back.
struct Manoeuvre {
    enum Kind { None, Bank, Pull } kind = None;
    double value = 0.0;    // degrees of roll, or g
    double seconds = 0.0;  // held at the value
    double at = 0.0;       // script seconds since it began
    bool over = false;     // its last frame is shown; its truth may be told
};

void BeginManoeuvre(Manoeuvre* m, Manoeuvre::Kind kind, double value, double seconds);
// Moves it on by step script seconds and lays it over the state.
void ApplyManoeuvre(Manoeuvre* m, FlightState* state, double step);

// The rejected take-off: armed, it begins on the first frame of the next
// take-off roll. The flight's script waits there while the aircraft
// accelerates down the runway to the reject speed, brakes to a stop, turns
// round on the spot, taxis back to where the roll began, turns onto the
// runway again and stands; then the flight takes off as it always does,
// from the same place at the same speed (0), so that nothing jumps.
struct RejectedTakeoff {
    enum Stage { Armed, Accelerate, Brake, Stand, TurnBack, TaxiBack, TurnOnto, LinedUp, Done };
    bool armed = false;
    Stage stage = Armed;
    double rejectKts = 0.0;
    FlightState start;       // the moment the roll began, as the flight has it
    double along = 0.0;      // metres down the runway from where the roll began
    double speed = 0.0;      // metres per second, along the way the aircraft faces
    double turned = 0.0;     // degrees turned round from the runway's heading
    double inStage = 0.0;    // script seconds in this stage
    double peakKts = 0.0;    // the fastest it went
    bool told = false;
};

void ArmRejectedTakeoff(RejectedTakeoff* r, double knots);
// True while it holds the flight's script (from its first frame to its last).
bool RejectingTakeoff(const RejectedTakeoff& r);
// On the take-off roll's first frame, begins; then moves on by step and
// replaces the state. Does nothing unarmed or once over.
void ApplyRejectedTakeoff(RejectedTakeoff* r, FlightState* state, double step);
// True while the aircraft is on the rejected roll itself (accelerating, or
// braking from it), not taxiing back.
bool OnTheRejectedRoll(const RejectedTakeoff& r);

// A turnaround: at the gate with both engines stopped, the crew starts them
// again, engine 2 first, as for the first leg; they run from then on.
struct Turnaround {
    bool active = false;
    double at = 0.0;  // script seconds since the command
};
// Seconds after the command at which each engine runs.
constexpr double kTurnaroundEngine2Seconds = 5.0;
constexpr double kTurnaroundEngine1Seconds = 15.0;

// False (the turnaround stays off) when the state is not on the ground at a
// gate with both engines stopped.
bool BeginTurnaround(Turnaround* t, const FlightState& state);
void ApplyTurnaround(Turnaround* t, FlightState* state, double step);

}  // namespace simhost
