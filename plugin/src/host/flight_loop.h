#pragma once

namespace vantorra {

// Seconds between two ticks; also the first interval given at registration.
constexpr float TickInterval = 0.5f;

// The flight-loop callback: one message to every registered client, of the
// stream it asked for, or nothing at all when none is registered. Always
// returns TickInterval.
float OnFlightLoop(float elapsedSinceLastCall, float elapsedSinceLastFlightLoop,
                   int counter, void* refcon);

// How many messages the ticks have written of each stream since the library
// was loaded: what a test reads to see that a stream nobody reads costs
// nothing, and that no text is written twice in a tick.
struct TickEncodes {
    unsigned long classic = 0;
    unsigned long extended = 0;
};
TickEncodes CountTickEncodes();

}  // namespace vantorra
