// Which runway a landing's first contact or a take-off's lift-off was on,
// and where on it. A runway holds the aircraft when its position lies in
// the rectangle between the runway's two physical ends, as wide as the
// runway, widened by kRunwayMarginM on each side and beyond each end, and
// the runway's direction (from the end it is named after towards the other)
// is within kRunwayTrackDeg of the track over the ground: a crabbed landing
// flies along the runway with its nose off it. Among several, the one whose
// landing threshold in the direction of travel is nearest.
//
// The geometry is a local tangent plane on WGS-84 at the landing threshold:
// over a runway's length its error is a fraction of a millimetre.
#pragma once

#include "airports/airport_index.h"

namespace vantorra {

constexpr double kRunwayTrackDeg = 30.0;

struct RunwayMatch {
    const IndexedAirport* airport = nullptr;
    const IndexedRunway* runway = nullptr;
    int end = 0;               // the end travelled from, whose designator names the runway
    double distance_m = 0.0;   // along the centreline past the landing threshold, negative short of it
    double centerline_m = 0.0; // off the centreline, positive right of it looking along the travel
    double remaining_m = 0.0;  // along the centreline from the position to the far physical end
};

// Where a position lies against one runway, travelled from end `end`:
// distance_m, centerline_m and remaining_m of the match, and whether the
// widened rectangle holds the position and how far it is from the landing
// threshold. Pure arithmetic.
struct RunwayPlace {
    double distance_m, centerline_m, remaining_m;
    double bearing_deg;   // of the runway in that direction, degrees true 0..360
    double threshold_m;   // straight from the landing threshold, on the plane
    bool inside;          // in the widened rectangle
};
RunwayPlace PlaceOnRunway(const IndexedRunway& runway, int end, double latDeg, double lonDeg);

// The runway holding the position at that track (degrees true), or false.
// Looks at the runways of one grid cell; allocates nothing.
bool MatchRunway(const AirportIndex& index, double latDeg, double lonDeg, double trackDeg, RunwayMatch* out);

}  // namespace vantorra
