/*
 * Moves the flight's touchdown to a place asked for in the runway's frame. AimLanding measures the
 * contact there and works out a shift, LandingShiftShare says how much of it holds at a script
 * time, and ShiftPosition applies that much. Measuring and moving both take their direction from
 * LandingRunwayAzimuth, so they agree.
 */
#include "landing.h"

#include <algorithm>
#include <cmath>

#include "flight.h"
#include "geodesy.h"
#include "scenery.h"

namespace simhost {

namespace {

constexpr double kRad = 3.14159265358979323846 / 180.0;
// Script seconds before the touch the shift begins and is whole; after it,
// when it begins to go (the rollout is over, about 31 s after the touch) and
// is gone.
constexpr double kComesFrom = 180.0, kWholeFrom = 60.0, kGoesFrom = 35.0, kGoneBy = 95.0;

// Turns a negative distance into a positive one the opposite way: -50 m at 53 degrees is 50 m at
// 233.
void Go(double lat, double lon, double azimuth, double metres, double* lat2, double* lon2) {
    if (metres < 0.0) {
        azimuth += 180.0;
        metres = -metres;
    }
    VincentyDirect(lat, lon, azimuth, metres, lat2, lon2);
}

}  // namespace

double LandingRunwayAzimuth() {
    const double turned = ArrivalRunwayTurnedTo();
    if (!std::isnan(turned)) return turned;
    const ArrivalRunway& r = SceneryArrivalRunway();
    return VincentyInverse(r.thresholdLat, r.thresholdLon, r.farLat, r.farLon).azimuth1;
}

void LandingRunwayFrame(double lat, double lon, double* along, double* across) {
    const ArrivalRunway& r = SceneryArrivalRunway();
    const GeodesicLine line = VincentyInverse(r.thresholdLat, r.thresholdLon, lat, lon);
    const double angle = (line.azimuth1 - LandingRunwayAzimuth()) * kRad;
    *along = line.metres * std::cos(angle);
    *across = line.metres * std::sin(angle);
}

LandingShift AimLanding(ControlCommand::Aim aim, double metres) {
    const ContactTruth& contact = TouchdownTruth();
    double along = 0.0, across = 0.0;
    LandingRunwayFrame(contact.latitude, contact.longitude, &along, &across);
    const double wantAlong = aim == ControlCommand::Short ? -metres : along;
    const double wantAcross = aim == ControlCommand::Right ? metres : aim == ControlCommand::Left ? -metres : across;
    LandingShift shift;
    // Must be set before the loop: ShiftPosition ignores an unarmed shift, and each pass would add
    // the whole offset again.
    shift.armed = true;
    // A contact 400 m along and 2 m right, aimed 50 m short, gives -450 and 0.
    shift.alongM = wantAlong - along;
    shift.acrossM = wantAcross - across;
    // The frame's lines are geodesics, not the straight lines of a plane:
    // measured again, the last millimetres are taken out.
    for (int i = 0; i < 3; ++i) {
        double lat = contact.latitude, lon = contact.longitude, a = 0.0, c = 0.0;
        ShiftPosition(shift, 1.0, &lat, &lon);
        LandingRunwayFrame(lat, lon, &a, &c);
        shift.alongM += wantAlong - a;
        shift.acrossM += wantAcross - c;
    }
    return shift;
}

double LandingShiftShare(double scriptSeconds) {
    const double since = scriptSeconds - TouchdownScriptSeconds();
    if (since < -kComesFrom || since > kGoneBy) return 0.0;
    // At 120 s before the touch, (-120 + 180) / 120 gives half the shift.
    if (since < -kWholeFrom) return (since + kComesFrom) / (kComesFrom - kWholeFrom);
    if (since <= kGoesFrom) return 1.0;
    return (kGoneBy - since) / (kGoneBy - kGoesFrom);
}

// Shares its outer bounds with LandingShiftShare, so while this is true the share is 0 and a new
// aim moves nothing; change both together.
bool LandingAimOpen(double scriptSeconds) {
    const double since = scriptSeconds - TouchdownScriptSeconds();
    return since < -kComesFrom || since > kGoneBy;
}

void ShiftPosition(const LandingShift& shift, double share, double* lat, double* lon) {
    if (!shift.armed || share <= 0.0) return;
    const double azimuth = LandingRunwayAzimuth();
    double midLat, midLon;
    Go(*lat, *lon, azimuth, shift.alongM * share, &midLat, &midLon);
    // The across leg starts where the along leg ended.
    Go(midLat, midLon, azimuth + 90.0, shift.acrossM * share, lat, lon);
}

}  // namespace simhost
