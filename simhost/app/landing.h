// Where the next landing touches down, as control input asks (land short M,
// land right M, land left M): the flight's own arrival, moved in the
// runway's frame so that the wheels touch there. The move comes in over two
// minutes of the approach (from three minutes before the touch to one), is
// whole through the touch and the rollout, and goes again over the first
// minute of the taxi in, so that no frame jumps and the last minute before
// the touch is flown straight down the line it lands on. The heights are the
// flight's own: the ground at Duesseldorf is level (a --runway-slope
// landing moved along its runway keeps the script's heights).
#pragma once

#include "control.h"

namespace simhost {

struct LandingShift {
    bool armed = false;
    double alongM = 0.0;   // the way of the landing
    double acrossM = 0.0;  // right of the centreline, looking the way of the landing
};

// The runway's frame: its landing threshold (EDDL 05R's as the scenery has
// it) and its azimuth there, or the bearing it is turned to.
double LandingRunwayAzimuth();

// Along the runway from its landing threshold, and right of its centreline,
// in metres (WGS-84, Vincenty).
void LandingRunwayFrame(double lat, double lon, double* along, double* across);

// The shift that puts the flight's contact (TouchdownTruth) where the command
// asks: short of the threshold by metres (the flight's own offset from the
// centreline kept), or that far right or left of the centreline (its own
// distance along it kept).
LandingShift AimLanding(ControlCommand::Aim aim, double metres);

// How much of the shift applies at a moment of script time, 0 to 1.
double LandingShiftShare(double scriptSeconds);

// True while a land command may be given: outside the three minutes before
// the touch and the rollout and taxi in after it, when the aircraft would be
// seen to jump.
bool LandingAimOpen(double scriptSeconds);

// Moves a position by that share of the shift.
void ShiftPosition(const LandingShift& shift, double share, double* lat, double* lon);

}  // namespace simhost
