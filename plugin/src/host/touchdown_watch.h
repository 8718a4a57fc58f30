// The touchdown watcher: a flight-loop callback of its own that the host calls
// on every frame, because what a landing is graded by (the sink rate of the
// last moment in the air, the load factor's peak, a bounce) lasts a fraction
// of a second and falls between two ticks.
#pragma once

#include "telemetry/touchdown.h"

namespace vantorra {

// The interval the watcher asks for: negative means frames, so -1 is every frame.
constexpr float kEveryFrame = -1.0f;
// How long after a touchdown frame the load factor's peak is looked for, in
// seconds of frame time. The peak of a firm arrival comes within the first
// few tenths of a second; a second covers a soft one that sinks onto the gear.
constexpr float kTouchdownGWindowSeconds = 1.0f;

// Finds the watcher's five datarefs, asks once for their types, and forgets
// every touchdown and frame seen before. A path the host lacks, or declares
// without the kind it is read with, keeps a null handle; without
// onground_any the watcher reads nothing at all. Host thread, before the
// callback is registered.
void BindTouchdownWatch();

// The load factor is the one dataref of the watcher's that the telemetry
// table does not read, so the start's log names it from here when the host
// does not publish it (the other four are named with the table's rows).
// Its path then, else nullptr.
const char* MissingLoadFactorDataref();

// The callback, registered with kEveryFrame and a null refcon. Reads only
// the datarefs the frame needs: onground_any always; in the air also the
// vertical speed, airspeed and pitch; the load factor on the frames of a
// touchdown's window. Allocates nothing, takes no lock, returns kEveryFrame.
float OnTouchdownFrame(float elapsedSinceLastCall, float elapsedSinceLastFlightLoop,
                       int counter, void* refcon);

// The record as it stands. The tick and the watcher are both called by the
// host on its own thread, one after the other and never at once, so the tick
// reads what the watcher wrote without a lock. While a touchdown's window is
// open its g is the peak so far.
TouchdownRecord LatestTouchdown();

}  // namespace vantorra
