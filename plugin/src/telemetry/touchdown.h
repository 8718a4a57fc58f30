#pragma once
#include <cstdint>

namespace vantorra {

// The latest touchdown as the extended message carries it, in the units of
// the datarefs it comes from (feet per minute, Gs, knots, degrees). While
// count is 0 there has been none, and the four values mean nothing.
struct TouchdownRecord {
    std::int32_t count = 0;   // touchdowns since the plugin started, bounces included
    float fpm = 0.0f;         // vertical speed of the last frame in the air
    float g = 0.0f;           // highest normal load factor of the touchdown's window
    float ias_kts = 0.0f;     // indicated airspeed of the last frame in the air
    float pitch_deg = 0.0f;   // pitch of the last frame in the air
};

}  // namespace vantorra
