#pragma once
#include <cstdint>

namespace vantorra {

// The landing of this flight as the extended message carries it: the first
// ground contact after the aircraft was armed, with the bounces that joined
// it. While count is 0 there has been none this flight, and the rest means
// nothing. A value whose dataref the host lacks is not a number, which the
// message writes as null.
struct TouchdownRecord {
    std::int32_t count = 0;    // landings this flight; a bounce is no landing
    float fpm = 0.0f;          // sink rate relative to the ground under the aircraft at the contact
    float g = 0.0f;            // highest normal load factor from the contact until 1 s after the last one
    float ias_kts = 0.0f;
    float gs_kts = 0.0f;
    float pitch_deg = 0.0f;
    float roll_deg = 0.0f;
    float crab_deg = 0.0f;     // true heading minus the track, -180..180, nose right of the path positive
    float heading = 0.0f;      // true
    double lat = 0.0, lon = 0.0;
    std::int32_t bounces = 0;  // contacts after the first until the landing settled
    float zulu_sec = 0.0f;     // the simulator's zulu time of the first contact
    bool settled = false;      // 3 s of simulated time on the ground since the last contact
};

}  // namespace vantorra
