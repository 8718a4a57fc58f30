// Add-on aircraft flying the built-in flight: the Zibo 737-800 and the
// ToLiss A320neo as their scripts and configurations are known to behave
// (/work/shared/xplane/addon-aircraft.md). Each publishes datarefs of its
// own a few seconds after it has loaded, as its plugin registers them, and
// drives X-Plane's own switch datarefs only where it is known to; its crew
// works its own switches at the moments the built-in crew works X-Plane's.
//
// The truth of the flight operations is kept here from the switches the
// crew has set and what each position means, never from what a plugin
// makes of the datarefs.
#pragma once

#include <string>

#include "flight.h"

namespace simhost {

enum class Aircraft { Default, Zibo, ToLissA20N };

// "default", "zibo", "toliss-a20n" (and "toliss"); false for another name.
bool ParseAircraft(const std::string& name, Aircraft* aircraft);
const char* AircraftOptionName(Aircraft aircraft);
// The names --aircraft takes, for the usage and its error.
extern const char* const kAircraftNames;

// Seconds of the host's clock from the aircraft's load until its plugin has
// registered its datarefs: a lookup at the load finds none of them.
constexpr double kAddonRegisterSeconds = 3.0;

// Publishes the add-on's own datarefs, with the types and sizes it gives
// them, and sets them to the state's switches. Nothing for the default.
void RegisterAddonDatarefs(Aircraft aircraft, const FlightState& state);

// After ApplyFlightState: the add-on's identity texts, its own switches
// (once registered) and X-Plane's switch datarefs as the add-on leaves
// them. Nothing for the default.
void ApplyAddon(Aircraft aircraft, const FlightState& state, const std::string& xplane, bool registered);

// The flight-operations members as they truly are at the state, in the
// extended stream's words.
struct OperationsTruth {
    bool beacon = false, landing = false, nav = false, strobe = false, taxi = false;
    bool autopilot = false, autothrottle = false, doors = false;
    std::string transponder;  // off, standby, on, alt, test, ground, ta_only, ta_ra
};
OperationsTruth TrueOperations(Aircraft aircraft, const FlightState& state, const std::string& xplane);

// "beacon_light=true landing_lights=false ... doors_open=false", member by
// member in the stream's order.
std::string OperationsTruthText(const OperationsTruth& truth);

}  // namespace simhost
