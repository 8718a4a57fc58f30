// The touchdown watcher: a flight-loop callback of its own that the host calls
// on every frame, because what a landing is graded by (the sink rate at the
// moment of contact, the load factor's peak, a bounce) lasts a fraction of a
// second and falls between two ticks.
//
// A landing is the first ground contact after the aircraft was armed: in the
// air more than 15 m (50 ft) above the ground since the flight began, since
// it was last moved by other means than flying, or since the last landing.
// Returns to the ground after it, until it settles, are its bounces, when the
// aircraft had really left the ground (see kBounceAirSeconds); a flicker of
// the ground flag while it stays on its gear is none. Nothing is armed or
// recorded in replay, while the position is overridden, on paused frames or
// in a crash.
#pragma once

#include "telemetry/touchdown.h"

namespace vantorra {

// The interval the watcher asks for: negative means frames, so -1 is every frame.
constexpr float kEveryFrame = -1.0f;
// Height above the ground that arms the watcher, metres (50 ft).
constexpr float kArmAglMetres = 15.24f;
// Seconds of simulated time after the last contact in which the load
// factor's peak is looked for: the peak of a firm arrival comes within the
// first few tenths of a second; a second covers a soft one that sinks onto
// the gear.
constexpr float kTouchdownGWindowSeconds = 1.0f;
// Seconds of simulated time on the ground after the last contact before the
// landing is settled: no skip of an airliner's gear lasts that long.
constexpr float kSettleSeconds = 3.0f;
// What makes a fall of the ground flag during a landing a flight, so that
// the return is a bounce: off the ground at least this long in simulated
// time, and risen at least this high above the height at which the tyres
// touch (the height on the gear plus their deflection). Some gear models
// and rough surfaces drop the flag for single frames on the rollout while
// the tyres stay pressed in: the height does not rise, and at 10 fps a
// single frame already lasts 0.1 s, so the time alone cannot tell. The
// shortest skip of an airliner's gear, 0.25 s in the air at 90 fpm, rises
// 3 cm; a frame's noise in the height is well under a millimetre. The time
// keeps a single frame with a bump in it from counting above 10 fps.
constexpr float kBounceAirSeconds = 0.1f;
constexpr float kBounceRiseMetres = 0.015f;
// Seconds of the last frames in the air whose heights give the contact's
// sink rate: long enough for 6 frames at 20 fps, short enough that a flare's
// change of pull within it moves the rate by little.
constexpr float kFitSeconds = 0.3f;
// Moves between two looks at the position that no aircraft can fly at real
// time: metres over the ground and of height.
constexpr double kJumpMetres = 1000.0;
constexpr double kJumpHeightMetres = 100.0;
// Time compressed, the bound over the ground grows by this many times what
// the aircraft flies at its ground speed and both multipliers over the wall
// time since the last look: room for a speed that grew meanwhile.
constexpr double kJumpReachShare = 1.25;

// Finds the watcher's datarefs, asks once for their types, and forgets every
// landing and frame seen before. A path the host lacks, or declares without
// the kind it is read with, keeps a null handle; without onground_any the
// watcher reads nothing at all. Host thread, before the callback is registered.
void BindTouchdownWatch();

// The watcher's paths that the host does not publish, for the start's log,
// one call per path (the caller skips those the telemetry table names).
void ForEachMissingTouchdownDataref(void (*each)(const char* path));

// The callback, registered with kEveryFrame and a null refcon. Allocates
// nothing, takes no lock, returns kEveryFrame.
float OnTouchdownFrame(float elapsedSinceLastCall, float elapsedSinceLastFlightLoop,
                       int counter, void* refcon);

// The plugin messages the watcher acts on (XPluginReceiveMessage hands every
// message on): a crash disarms; the user's aircraft loaded or placed at an
// airport starts a new flight, with no landing and disarmed.
constexpr int kMessagePlaneCrashed = 101;
constexpr int kMessagePlaneLoaded = 102;
constexpr int kMessageAirportLoaded = 103;
void OnTouchdownMessage(int message, void* param);

// Begins a new flight as those messages do: no landing, disarmed. The flight
// record calls it at a turnaround, the first engine start after a landing.
void StartTouchdownFlight();

// How many moves by other means than flying the watcher has seen since the
// library was loaded, paused frames included (a move on the map is made in a
// pause); never reset, so a reader counts what it grew by. A flight's start
// is none: the position it begins at is the first one looked at.
unsigned TouchdownRepositionCount();

// The track over the ground now, degrees true (-180..180], from the local
// velocity; not a number where the host lacks it or the aircraft hardly
// moves. The flight record's lift-off takes it, for the take-off's runway.
float CurrentGroundTrack();

// The record as it stands. The tick and the watcher are both called by the
// host on its own thread, one after the other and never at once, so the tick
// reads what the watcher wrote without a lock. While the load factor's window
// is open its g is the peak so far.
TouchdownRecord LatestTouchdown();

}  // namespace vantorra
