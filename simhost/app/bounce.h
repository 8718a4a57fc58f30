// A bounce on command: the wheels leave the runway again for a moment and
// come back down, as after a firm or badly flared landing. The built-in flight
// never bounces; control input arms one (see control.h), so that a client can
// be shown a second touchdown a fraction of a second after the first.
#pragma once

#include "flight.h"

namespace simhost {

// Seconds of script time: on the gear before it throws the aircraft back up,
// in the air, and of the load factor's jolt after the second contact.
constexpr double kBounceContactSeconds = 0.05;
constexpr double kBounceAirborneSeconds = 0.6;
constexpr double kBounceJoltSeconds = 0.3;
// The sink rate of the second contact when none is given, feet per minute.
constexpr float kBounceDefaultFpm = -120.0f;

struct Bounce {
    bool armed = false;
    float returnFpm = kBounceDefaultFpm;  // negative: sinking
    double airborneSeconds = kBounceAirborneSeconds;
    double startedAt = -1.0;              // script seconds, -1 while not begun
    bool back = false;                    // back on the ground, its jolt running
    bool told = false;                    // its truth line printed
};

// Arms a bounce that comes back to the ground at fpm (its sign is ignored:
// the aircraft sinks) after airborneSeconds in the air (0: the default). It
// begins on the first frame on the ground.
void ArmBounce(Bounce* bounce, float fpm, double airborneSeconds = 0.0);

// Lays the bounce over the flight's moment: shortly after its first frame on
// the ground the aircraft rises and sinks again (off the ground, a vertical speed
// from +|fpm| to the return's fpm, the height of that flight path, a load
// factor below 1), then touches down with a jolt that fades. Does nothing
// when no bounce is armed or once it is over.
void ApplyBounce(Bounce* bounce, FlightState* state);

}  // namespace simhost
