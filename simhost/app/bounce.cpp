#include "bounce.h"

#include <algorithm>
#include <cmath>

namespace simhost {

namespace {

constexpr double kFeetPerMetre = 3.28084;
constexpr double kGravityFtS2 = 32.174;

}  // namespace

void ArmBounce(Bounce* bounce, float fpm, double airborneSeconds) {
    *bounce = Bounce();
    bounce->armed = true;
    bounce->returnFpm = -std::fabs(fpm);
    if (airborneSeconds > 0.0) bounce->airborneSeconds = airborneSeconds;
}

void ApplyBounce(Bounce* bounce, FlightState* f) {
    if (!bounce->armed) return;
    if (bounce->startedAt < 0.0) {
        if (f->onGround == 0) return;
        bounce->startedAt = f->scriptSeconds;
    }
    const double t = f->scriptSeconds - bounce->startedAt - kBounceContactSeconds;
    if (t < 0.0) return;  // the first contact, as the flight has it
    const double sink = -static_cast<double>(bounce->returnFpm) / 60.0;  // feet per second, positive
    const double airborne = bounce->airborneSeconds;
    if (t < airborne) {
        // Thrown up at the sink rate it comes back with, under a constant
        // pull: the path of a ball, which is what a bounce on the gear is.
        const double a = -2.0 * sink / airborne;
        const double vs = sink + a * t;
        const double height = sink * t + a * t * t / 2.0;
        // Off the tyres: from the height at which they touch, up.
        const double ground = f->elevation - f->yAgl;
        f->onGround = 0;
        f->vviFpm = static_cast<float>(vs * 60.0);
        f->yAgl = static_cast<float>(kTyreRestMetres + height / kFeetPerMetre);
        f->elevation = ground + f->yAgl;
        f->tyreDeflection = 0.0f;
        f->gLoad = static_cast<float>(1.0 + a / kGravityFtS2);
        f->theta += 1.0f;  // the nose comes up as the gear unloads
        return;
    }
    const double after = t - airborne;
    if (after < kBounceJoltSeconds) {
        bounce->back = true;
        const double jolt = sink * 60.0 * kTouchdownJoltPerFpm * (1.0 - after / kBounceJoltSeconds);
        f->gLoad = std::max(f->gLoad, static_cast<float>(1.0 + jolt));
        return;
    }
    *bounce = Bounce();
}

}  // namespace simhost
