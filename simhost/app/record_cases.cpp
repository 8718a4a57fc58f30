/*
 * Lays three staged cases over a flight state that is computed elsewhere: a held bank or load
 * factor, a rejected take-off with the taxi back to its start, and an engine start at the gate.
 * Each case keeps its progress in a small record, which a begin or arm function resets and an
 * apply function advances by the frame's step in seconds. The apply functions overwrite fields of
 * the state they are given, so they expect the flight's own values in it on each frame. A case
 * that is not under way leaves the state as it is.
 */
#include "record_cases.h"

#include <algorithm>
#include <cmath>

namespace simhost {

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr double kRad = kPi / 180.0;
constexpr double kEarthRadius = 6371008.8;
constexpr double kMpsPerKnot = 1852.0 / 3600.0;

// The rejected roll: take-off thrust, then the brakes and the reversers.
constexpr double kRollAcceleration = 2.0;   // metres per second squared
constexpr double kBrakeDeceleration = 3.0;
constexpr double kTaxiBackMps = 15.0 * kMpsPerKnot;
constexpr double kTurnDegreesPerSecond = 10.0;
constexpr double kStandSeconds = 3.0, kLinedUpSeconds = 2.0;
constexpr double kIdleN1 = 21.5, kTakeoffN1 = 90.0;

// fmod keeps the sign of its dividend, so a negative remainder gets one more turn: -30 becomes
// 330.
double Wrap360(double degrees) {
    degrees = std::fmod(degrees, 360.0);
    return degrees < 0.0 ? degrees + 360.0 : degrees;
}

// Metres along a bearing: over a runway's length the earth is flat enough.
void MoveAlong(double lat, double lon, double bearingDeg, double metres, double* outLat, double* outLon) {
    // The distance is split into north and east parts; the east part is divided by the cosine of
    // the latitude because meridians close up towards the poles. At 60 degrees a metre east is
    // twice as many degrees as at the equator.
    const double north = metres * std::cos(bearingDeg * kRad), east = metres * std::sin(bearingDeg * kRad);
    *outLat = lat + north / kEarthRadius / kRad;
    *outLon = lon + east / (kEarthRadius * std::cos(lat * kRad)) / kRad;
}

// Moves value towards target by at most `most`, without overshooting. `most` must not be negative,
// since std::clamp needs its bounds in order.
double Towards(double value, double target, double most) {
    return value + std::clamp(target - value, -most, most);
}

}  // namespace

// Replaces whatever manoeuvre was under way. The seconds count only the hold at the full value;
// the ramps in and out come on top.
void BeginManoeuvre(Manoeuvre* m, Manoeuvre::Kind kind, double value, double seconds) {
    *m = Manoeuvre();
    m->kind = kind;
    m->value = value;
    m->seconds = seconds;
}

// Blends from the flight's own bank or load factor to the asked value and back, by a share that
// rises from 0 to 1, holds and falls again. With a load of 1.0 in the flight and 2.0 asked,
// half-way up the ramp shows 1.5. Blending into last frame's result instead of a fresh value would
// compound the share.
void ApplyManoeuvre(Manoeuvre* m, FlightState* f, double step) {
    if (m->kind == Manoeuvre::None || m->over) return;
    m->at += step;
    const double ramp = kManoeuvreRampSeconds;
    double share = 0.0;
    if (m->at < ramp) {
        share = m->at / ramp;
    } else if (m->at <= ramp + m->seconds) {
        share = 1.0;
    } else if (m->at < 2.0 * ramp + m->seconds) {
        share = (2.0 * ramp + m->seconds - m->at) / ramp;
    } else {
        m->over = true;
        return;
    }
    float& shown = m->kind == Manoeuvre::Bank ? f->phi : f->gLoad;
    // Held exactly at its value, whatever the frames: that is the peak.
    shown = share == 1.0 ? static_cast<float>(m->value) : static_cast<float>(shown + (m->value - shown) * share);
}

void ArmRejectedTakeoff(RejectedTakeoff* r, double knots) {
    *r = RejectedTakeoff();
    r->armed = true;
    r->rejectKts = knots;
}

// True from the roll's first frame until the aircraft has lined up again, not while the case still
// waits for the take-off roll.
bool RejectingTakeoff(const RejectedTakeoff& r) {
    return r.armed && r.stage != RejectedTakeoff::Armed && r.stage != RejectedTakeoff::Done;
}

bool OnTheRejectedRoll(const RejectedTakeoff& r) {
    return r.armed && (r.stage == RejectedTakeoff::Accelerate || r.stage == RejectedTakeoff::Brake);
}

// Waits for the flight's take-off roll, then runs its own stages and replaces the state with one
// built from the roll's first moment. From a standstill with 80 knots asked, it accelerates for
// about 21 s over 423 m and brakes for about 14 s over 282 m.
void ApplyRejectedTakeoff(RejectedTakeoff* r, FlightState* f, double step) {
    using S = RejectedTakeoff;
    if (!r->armed || r->stage == S::Done) return;
    if (r->stage == S::Armed) {
        if (f->phase != Phase::TakeoffRoll) return;
        r->stage = S::Accelerate;
        r->start = *f;
        r->speed = f->groundMps;
        step = 0.0;  // this frame is the roll's first, as the flight has it
    }
    r->inStage += step;
    const double reject = r->rejectKts * kMpsPerKnot;
    // The stage clock restarts with each stage, since the standing and lined-up stages are timed
    // by it.
    auto next = [r](S::Stage stage) {
        r->stage = stage;
        r->inStage = 0.0;
    };
    switch (r->stage) {
        case S::Accelerate:
            r->speed += kRollAcceleration * step;
            if (r->speed >= reject) {
                // Cut back to the exact speed, so that the recorded peak does not depend on the
                // frame length.
                r->speed = reject;
                next(S::Brake);
            }
            r->along += r->speed * step;
            break;
        case S::Brake:
            // Stopping at exactly zero is what lets the equality test below end the stage; the
            // turns cap their angle for the same reason.
            r->speed = std::max(0.0, r->speed - kBrakeDeceleration * step);
            r->along += r->speed * step;
            if (r->speed == 0.0) next(S::Stand);
            break;
        case S::Stand:
            if (r->inStage >= kStandSeconds) next(S::TurnBack);
            break;
        case S::TurnBack:
            r->turned = std::min(180.0, r->turned + kTurnDegreesPerSecond * step);
            if (r->turned == 180.0) next(S::TaxiBack);
            break;
        case S::TaxiBack: {
            // The square root is the speed from which 0.6 m/s² stops the aircraft in the distance
            // left. It falls below the 15-knot cap in the last 50 m or so; the 0.8 limit on
            // slowing leaves room to follow it.
            const double wanted = std::min(kTaxiBackMps, std::sqrt(2.0 * 0.6 * r->along));
            r->speed = std::max(0.0, Towards(r->speed, wanted, (r->speed < wanted ? 0.5 : 0.8) * step));
            r->along = std::max(0.0, r->along - r->speed * step);
            if (r->along < 0.02) {
                // Snapped to zero so that the aircraft ends exactly where the roll began.
                r->along = 0.0;
                r->speed = 0.0;
                next(S::TurnOnto);
            }
            break;
        }
        case S::TurnOnto:
            r->turned = std::min(360.0, r->turned + kTurnDegreesPerSecond * step);
            if (r->turned == 360.0) next(S::LinedUp);
            break;
        case S::LinedUp:
            if (r->inStage >= kLinedUpSeconds) r->stage = S::Done;
            break;
        case S::Armed:
        case S::Done:
            break;
    }
    r->peakKts = std::max(r->peakKts, r->speed / kMpsPerKnot);
    if (r->stage == S::Done) return;  // the flight goes on from this frame

    // The roll's first moment, moved and turned: what the flight director
    // does not fly, the stand-in shows from it.
    const FlightState& a = r->start;
    const double bearing = a.psi;
    double lat = a.latitude, lon = a.longitude;
    MoveAlong(a.latitude, a.longitude, bearing, r->along, &lat, &lon);
    const bool rolling = r->stage == S::Accelerate || r->stage == S::Brake;
    const double thrust = r->stage == S::Accelerate ? 1.0 : 0.0;
    // Fields not set below keep their values from the roll's first moment, whatever the flight has
    // now.
    FlightState shown = a;
    shown.scriptSeconds = f->scriptSeconds;
    shown.flightSeconds = f->flightSeconds;
    shown.latitude = lat;
    shown.longitude = lon;
    // The position stays on the runway's bearing while only the heading turns; at 360 degrees
    // turned it is the starting heading again.
    shown.psi = shown.hpath = static_cast<float>(Wrap360(bearing + r->turned));
    shown.groundMps = shown.trueMps = static_cast<float>(r->speed);
    shown.indicatedKts = static_cast<float>(r->speed / kMpsPerKnot);
    shown.mach = static_cast<float>(r->speed / 340.3);
    shown.throttle = static_cast<float>(r->stage == S::Accelerate ? 0.95 : r->stage == S::Brake && r->speed > 60.0 * kMpsPerKnot ? -0.7 : 0.0);
    for (int e = 0; e < 2; ++e) shown.n1[e] = static_cast<float>(kIdleN1 + thrust * (kTakeoffN1 - kIdleN1));
    shown.spoilers = r->stage == S::Brake ? 1.0f : 0.0f;
    shown.phase = rolling ? Phase::TakeoffRoll : Phase::TaxiOut;
    shown.taxiLight = rolling ? 0 : 1;
    // Whatever control input lays on the moment stays: the clock, a pause.
    shown.paused = f->paused;
    shown.simSpeed = f->simSpeed;
    shown.groundSpeed = f->groundSpeed;
    shown.slew = f->slew;
    *f = shown;
}

// Refused, with the record untouched, unless the aircraft is on the ground with both engines off
// and its phase is up to Boarding or from Shutdown on. The comparisons rely on the order of the
// Phase values.
bool BeginTurnaround(Turnaround* t, const FlightState& f) {
    const bool atTheGate = static_cast<int>(f.phase) >= static_cast<int>(Phase::Shutdown) ||
                           static_cast<int>(f.phase) <= static_cast<int>(Phase::Boarding);
    if (f.onGround == 0 || f.engineRunning[0] != 0 || f.engineRunning[1] != 0 || !atTheGate) return false;
    *t = Turnaround();
    t->active = true;
    return true;
}

void ApplyTurnaround(Turnaround* t, FlightState* f, double step) {
    if (!t->active) return;
    t->at += step;
    const double runsAt[2] = {kTurnaroundEngine1Seconds, kTurnaroundEngine2Seconds};
    for (int e = 0; e < 2; ++e) {
        // The starter turns it up through 20 % in 4 s; it runs from there.
        const double since = t->at - runsAt[e];
        f->engineRunning[e] = since >= 0.0 ? 1 : 0;
        // Two seconds before its running time an engine shows 10 %, at that time 20 %, and two
        // seconds later it settles at 21.5 %.
        const double n1 = since >= 0.0 ? std::min(kIdleN1, 20.0 + since * 0.75) : std::max(0.0, 20.0 + since * 5.0);
        f->n1[e] = static_cast<float>(n1);
        f->fuelFlowKgSec[e] = since >= 0.0 ? 0.085f : 0.0f;
    }
    f->beacon = 1;
}

}  // namespace simhost
