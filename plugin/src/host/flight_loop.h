#pragma once

namespace vantorra {

// Seconds between two ticks; also the first interval given at registration.
constexpr float TickInterval = 0.5f;

// The flight-loop callback: one message to every registered client, or
// nothing at all when none is registered. Always returns TickInterval.
float OnFlightLoop(float elapsedSinceLastCall, float elapsedSinceLastFlightLoop,
                   int counter, void* refcon);

}  // namespace vantorra
