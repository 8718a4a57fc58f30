/*
 * Builds up the record of one flight from the frames shown and prints it as name=value text. Frame
 * does the main work: it takes the clock step, adds pause time, drops frames that are not flown,
 * starts a new leg at a turnaround, and then updates either the air figures or the taxi speed.
 * Moved and Refuelled add what happens outside a frame, and Text reads the result without changing
 * it. Frames must arrive in the order shown, because lift-off, braking and turnaround are told by
 * comparing a frame with what earlier ones left behind.
 */
#include "record_truth.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace simhost {

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr double kRad = kPi / 180.0;
constexpr double kEarthRadius = 6371008.8;
// A nautical mile is 1852 m, so 10 m/s is about 19.4 kt.
constexpr double kKnotsPerMps = 3600.0 / 1852.0;
// Below this, a rollout or a rejected roll brakes on to a taxi.
constexpr double kRollEndsKts = 30.0;
// The braking below 30 kt ends on the first frame whose speed falls by less
// than this many knots a second of the aircraft's clock (docs/messages.md,
// taxi speed): the tail of the braking is no taxi.
constexpr double kBrakingKtsPerSecond = 0.5;
constexpr double kTenThousandFeet = 10000.0;

// Great-circle distance by the haversine formula on a sphere: 0.01 degrees of latitude gives about
// 1112 m. Rounding can lift the root just above 1 for points on opposite sides of the earth, where
// asin would give NaN, hence the min.
double DistanceM(double lat1, double lon1, double lat2, double lon2) {
    const double p1 = lat1 * kRad, p2 = lat2 * kRad;
    const double sdp = std::sin((p2 - p1) / 2.0), sdl = std::sin((lon2 - lon1) * kRad / 2.0);
    const double h = sdp * sdp + std::cos(p1) * std::cos(p2) * sdl * sdl;
    return 2.0 * kEarthRadius * std::asin(std::min(1.0, std::sqrt(h)));
}

// The leading space lets the members be strung together. The have flag tells a member that never
// happened (null) from one whose value is 0.
void Append(std::string* out, const char* name, bool have, double value, int decimals) {
    char text[96];
    if (have) {
        std::snprintf(text, sizeof text, " %s=%.*f", name, decimals, value);
    } else {
        std::snprintf(text, sizeof text, " %s=null", name);
    }
    *out += text;
}

}  // namespace

void RecordTruth::Begin(double zuluSeconds) {
    // The clock too: a new flight may set it anywhere, and none of that is flown.
    *this = RecordTruth();
    flightStartZulu_ = zuluSeconds;
}

void RecordTruth::Frame(const RecordFrame& frame) {
    const FlightState& s = *frame.state;
    newLeg_ = false;
    // The first frame after Begin has no clock to compare with, so its step is 0.
    double clockStep = haveClock_ ? s.flightSeconds - lastClock_ : 0.0;
    if (!(clockStep > 0.0)) clockStep = 0.0;  // a replay or a new flight sets the clock back
    // Remembered before the return for frames not flown. Otherwise the first flown frame after a
    // pause or a slew would be credited with all the clock time that passed meanwhile.
    haveClock_ = true;
    lastClock_ = s.flightSeconds;

    // The pause's time is the one thing a frame not flown counts for.
    if (s.paused != 0) {
        pausedSeconds_ += frame.wallSeconds;
        longestWallStep_ = std::max(longestWallStep_, frame.wallSeconds);
    }
    // From here on only flown frames count, so lastFlownOnGround_ and lastGroundKts_ keep the
    // values of the last flown frame across a pause or a replay.
    if (s.paused != 0 || frame.replay || frame.crashed || s.slew != 0) return;

    const bool onGround = s.onGround != 0;
    const bool running = s.engineRunning[0] != 0 || s.engineRunning[1] != 0;
    // landed_ is set further down, so a stop is noticed on a later frame than the first of the
    // rollout. The flag stays up until Begin clears it, and the next running engine then starts
    // the leg once.
    if (onGround && landed_ && !running) stoppedAfterLanding_ = true;
    if (onGround && stoppedAfterLanding_ && running) {
        Begin(s.zuluSeconds);
        haveClock_ = true;  // the clock runs on from this frame
        lastClock_ = s.flightSeconds;
        // Must follow Begin, which resets this flag with everything else.
        newLeg_ = true;
        clockStep = 0.0;  // the leg's first frame: what came before was the last leg's
    }
    if (running) enginesRan_ = true;
    longestClockStep_ = std::max(longestClockStep_, clockStep);
    longestWallStep_ = std::max(longestWallStep_, frame.wallSeconds);

    // The two rates multiply: 2 and 4 make 8. The time under compression is counted in seconds of
    // the aircraft's clock, not of the wall.
    const double compression = static_cast<double>(s.simSpeed) * s.groundSpeed;
    maxCompression_ = std::max(maxCompression_, compression);
    if (compression > 1.0) compressedSeconds_ += clockStep;

    if (!onGround) {
        airborneSeconds_ += clockStep;
        // Needs the flown frame before to be on the ground and this one in the air during
        // rotation. haveTakeoff_ keeps the first lift-off of the flight, so later ones change
        // nothing.
        if (!haveTakeoff_ && haveFlownFrame_ && lastFlownOnGround_ && s.phase == Phase::Rotation) {
            haveTakeoff_ = true;
            takeoffZulu_ = s.zuluSeconds;
            takeoffIas_ = s.indicatedKts;
            takeoffPitch_ = s.theta;
            takeoffRoll_ = s.phi;
            takeoffHeading_ = s.psi;
            takeoffLat_ = s.latitude;
            takeoffLon_ = s.longitude;
            takeoffWeight_ = s.totalKg;
            takeoffFuel_ = s.fuelKg;
        }
        const double g = s.gLoad, bank = std::fabs(s.phi), pitch = s.theta, ias = s.indicatedKts;
        // The first frame in the air seeds the extremes. Started from 0, min_g would stay at 0
        // through a flight that never went below 0.9 g.
        if (!haveAir_) {
            haveAir_ = true;
            maxG_ = minG_ = g;
            maxBank_ = bank;
            maxPitch_ = minPitch_ = pitch;
            maxIas_ = ias;
        }
        maxG_ = std::max(maxG_, g);
        minG_ = std::min(minG_, g);
        maxBank_ = std::max(maxBank_, bank);
        maxPitch_ = std::max(maxPitch_, pitch);
        minPitch_ = std::min(minPitch_, pitch);
        maxIas_ = std::max(maxIas_, ias);
        if (s.indicatedAltFt < kTenThousandFeet) {
            maxIasBelow10000_ = haveBelow10000_ ? std::max(maxIasBelow10000_, ias) : ias;
            haveBelow10000_ = true;
        }
    } else {
        if (frame.roll == RecordFrame::Rollout) landed_ = true;
        const double gs = s.groundMps * kKnotsPerMps;
        const bool run = frame.roll == RecordFrame::Rejected || frame.roll == RecordFrame::Rollout;
        bool rolling = false;
        if (frame.roll == RecordFrame::Takeoff) {
            rolling = true;
            runAbove30_ = braking_ = false;
        } else if (run && gs >= kRollEndsKts) {
            rolling = true;
            runAbove30_ = true;
            braking_ = false;
        } else if (runAbove30_) {
            // The run's first frame below 30 kt: its braking goes on.
            runAbove30_ = false;
            braking_ = true;
            rolling = true;
        } else if (braking_) {
            // With a clock step of 0.05 s the speed must fall by at least 0.025 kt to stay
            // braking: 20.00 to 19.99 ends it, and that frame already counts as taxi. A step of 0
            // says nothing about the braking and cannot end it.
            if (clockStep > 0.0 && !(lastGroundKts_ - gs >= kBrakingKtsPerSecond * clockStep)) {
                braking_ = false;
            } else {
                rolling = true;
            }
        }
        // Stored after the braking test, which needs the speed of the frame before, and on every
        // flown ground frame, so that the test has a value when braking begins.
        lastGroundKts_ = gs;
        if (!rolling) {
            maxTaxi_ = haveTaxi_ ? std::max(maxTaxi_, gs) : gs;
            haveTaxi_ = true;
        }
    }
    lastFlownOnGround_ = onGround;
    haveFlownFrame_ = true;
}

// Either limit is enough: a lift of 150 m on the spot counts, a shift of 900 m at the same height
// does not.
bool RecordTruth::Moved(const FlightState& from, const FlightState& to) {
    const double metres = DistanceM(from.latitude, from.longitude, to.latitude, to.longitude);
    const bool counted = metres > kRepositionMetres || std::fabs(to.elevation - from.elevation) > kRepositionHeightMetres;
    if (counted) ++repositions_;
    return counted;
}

// Fuel that appears before an engine has run in this flight is not counted as added. After a
// turnaround an engine runs on the leg's first frame, so fuel counts again from there.
bool RecordTruth::Refuelled(double kg) {
    if (!enginesRan_) return false;
    fuelAdded_ += kg;
    return true;
}

std::string RecordTruth::Text() const {
    std::string out;
    Append(&out, "takeoff_zulu_sec", haveTakeoff_, takeoffZulu_, 3);
    Append(&out, "takeoff_ias_kts", haveTakeoff_, takeoffIas_, 3);
    Append(&out, "takeoff_pitch_deg", haveTakeoff_, takeoffPitch_, 3);
    Append(&out, "takeoff_roll_deg", haveTakeoff_, takeoffRoll_, 3);
    Append(&out, "takeoff_heading", haveTakeoff_, takeoffHeading_, 3);
    Append(&out, "takeoff_lat", haveTakeoff_, takeoffLat_, 7);
    Append(&out, "takeoff_lon", haveTakeoff_, takeoffLon_, 7);
    Append(&out, "takeoff_weight_kg", haveTakeoff_, takeoffWeight_, 1);
    Append(&out, "takeoff_fuel_kg", haveTakeoff_, takeoffFuel_, 1);
    Append(&out, "max_g", haveAir_, maxG_, 3);
    Append(&out, "min_g", haveAir_, minG_, 3);
    Append(&out, "max_bank_deg", haveAir_, maxBank_, 3);
    Append(&out, "max_pitch_deg", haveAir_, maxPitch_, 3);
    Append(&out, "min_pitch_deg", haveAir_, minPitch_, 3);
    Append(&out, "max_ias_kts", haveAir_, maxIas_, 3);
    Append(&out, "max_ias_below_10000_kts", haveBelow10000_, maxIasBelow10000_, 3);
    Append(&out, "max_taxi_gs_kts", haveTaxi_, maxTaxi_, 3);
    // From here on the members have a value from the start of the flight (compression 1, the sums
    // 0), so they are never null.
    Append(&out, "max_time_compression", true, maxCompression_, 2);
    Append(&out, "time_compressed_sec", true, compressedSeconds_, 3);
    Append(&out, "paused_sec", true, pausedSeconds_, 3);
    Append(&out, "repositions", true, repositions_, 0);
    Append(&out, "fuel_added_kg", true, fuelAdded_, 1);
    Append(&out, "airborne_sec", true, airborneSeconds_, 3);
    Append(&out, "flight_start_zulu_sec", true, flightStartZulu_, 3);
    Append(&out, "frame_clock_sec", true, longestClockStep_, 4);
    Append(&out, "frame_wall_sec", true, longestWallStep_, 4);
    return out;
}

}  // namespace simhost
