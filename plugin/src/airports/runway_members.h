// The extended message's runway members: where the landing's first contact
// and the take-off's lift-off were, against the simulator's own runways.
// Each event is resolved once, on the host's thread, when both it and the
// index are there: a take-off in the first seconds after start gets its
// runway once the files are read, from the position and track kept at it.
#pragma once

#include <string>

#include "airports/airport_index.h"
#include "recorder/flight_record.h"
#include "telemetry/touchdown.h"

namespace vantorra {

// Puts touchdown_airport, _runway, _distance_m, _centerline_m,
// _runway_remaining_m, takeoff_airport and takeoff_runway in front of the
// message's closing brace. index may be null (not ready, or none): then all
// are null. After the first call for an event, allocates nothing but the
// message's growth.
void AppendRunwayMembers(const AirportIndex* index, const TouchdownRecord& touchdown, const FlightRecord& record,
                         std::string& message);

// Forgets what was resolved: at stop, when the index goes.
void ForgetRunwayMembers();

}  // namespace vantorra
