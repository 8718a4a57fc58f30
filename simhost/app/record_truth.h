// The flight record as the stand-in knows it: kept from the frames it
// shows and from what it did on command (a reposition, a refuel), never from
// the plugin's view. The test of the record holds the plugin's members to it.
//
// The record's rules, as the stand-in plays them: a flight begins when the
// plugin starts, when the flight is loaded anew and at the first engine start
// on the ground after a landing once every engine had stopped (a turnaround).
// The take-off is the flight director's lift-off. The extremes are of the
// frames in the air that are flown (not paused, no replay, no slew, no
// crash); the taxi speed of the frames on the ground outside a take-off roll,
// and outside a rejected roll and a landing's rollout down to 30 kt and on
// through the braking below it, until a frame's speed falls by less than
// 0.5 kt a second.
#pragma once

#include <string>

#include "flight.h"

namespace simhost {

// One frame as the stand-in showed it.
struct RecordFrame {
    const FlightState* state = nullptr;  // as published, the clock included
    double wallSeconds = 0.0;            // the frame's period, as the plugin is told it
    bool replay = false;
    bool crashed = false;
    // The ground run the frame is part of: a take-off roll (from its start,
    // also one that is rejected later), the braking of a rejected one, or a
    // landing's rollout.
    enum Roll { None, Takeoff, Rejected, Rollout } roll = None;
};

// Jumps farther than this (metres over the ground, or of height) are moves
// no aircraft flies in a frame, which is how a reposition is told.
constexpr double kRepositionMetres = 1000.0;
constexpr double kRepositionHeightMetres = 100.0;

class RecordTruth {
public:
    // A new flight from this moment: the record empty, its start at zulu.
    void Begin(double zuluSeconds);
    void Frame(const RecordFrame& frame);
    // The aircraft was moved from one place to the other with no message;
    // true when that counts as a reposition.
    bool Moved(const FlightState& from, const FlightState& to);
    // kg of fuel appeared in the tanks; true when it counts as added.
    bool Refuelled(double kg);

    // The members as the plugin must report them, name=value, null for a
    // member that has not happened; and the longest step of the clock and of
    // the wall among the frames counted, which bound what "a frame" is.
    std::string Text() const;
    // A turnaround began a new flight on the last frame.
    bool NewLegBegan() const { return newLeg_; }
    double FlightStartZulu() const { return flightStartZulu_; }

private:
    bool haveClock_ = false;
    double lastClock_ = 0.0;
    bool lastFlownOnGround_ = true;
    bool haveFlownFrame_ = false;
    bool newLeg_ = false;

    // Of this flight.
    bool landed_ = false;
    bool stoppedAfterLanding_ = false;
    bool enginesRan_ = false;
    bool haveTakeoff_ = false;
    double takeoffZulu_ = 0, takeoffIas_ = 0, takeoffPitch_ = 0, takeoffRoll_ = 0, takeoffHeading_ = 0;
    double takeoffLat_ = 0, takeoffLon_ = 0, takeoffWeight_ = 0, takeoffFuel_ = 0;
    bool haveAir_ = false, haveBelow10000_ = false, haveTaxi_ = false;
    double maxG_ = 0, minG_ = 0, maxBank_ = 0, maxPitch_ = 0, minPitch_ = 0, maxIas_ = 0, maxIasBelow10000_ = 0;
    double maxTaxi_ = 0;
    // A rejected roll or a rollout that was at 30 kt or more, and its braking below it.
    bool runAbove30_ = false, braking_ = false;
    double lastGroundKts_ = 0.0;
    double maxCompression_ = 1.0, compressedSeconds_ = 0.0, pausedSeconds_ = 0.0;
    int repositions_ = 0;
    double fuelAdded_ = 0.0, airborneSeconds_ = 0.0;
    double flightStartZulu_ = 0.0;
    double longestClockStep_ = 0.0, longestWallStep_ = 0.0;
};

}  // namespace simhost
