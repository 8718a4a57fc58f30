/*
 * Keeps one answer for the latest landing and one for the take-off, and writes both into the
 * extended message. A call compares the event's index, position, track and count with the key
 * stored beside its answer; only a changed key runs MatchRunway again, and a miss is kept just
 * like a hit. The answers are shared without a lock, so both public functions belong on one
 * thread. ForgetRunwayMembers has to run when the index goes, since a new one at the same address
 * would pass for the old.
 */
#include "airports/runway_members.h"

#include <cstring>

#include "airports/runway_match.h"
#include "telemetry/format.h"
#include "telemetry/json.h"

namespace vantorra {

namespace {

// One event's answer, the texts copied out of the index.
struct Resolved {
    bool done = false;        // resolved against an index, for the key below
    const AirportIndex* index = nullptr;
    double lat = 0.0, lon = 0.0;
    float track = 0.0f;
    int count = 0;            // the landing's number this flight (0 for the take-off)
    bool onRunway = false;
    char airport[kAptMaxIdBytes + 1] = {};
    char runway[kAptMaxDesignatorBytes + 1] = {};
    double distance_m = 0.0, centerline_m = 0.0, remaining_m = 0.0;
};

// Host thread only.
Resolved landing, takeoff;

// Compares bits, not values: a NaN position equals itself here and is not searched for again on
// each call, while 0.0 and -0.0 differ and cost one more search.
bool Same(double a, double b) {
    return std::memcmp(&a, &b, sizeof a) == 0;
}

void Resolve(Resolved& r, const AirportIndex* index, double lat, double lon, float track, int count) {
    if (r.done && r.index == index && r.count == count && Same(r.lat, lat) && Same(r.lon, lon) &&
        std::memcmp(&r.track, &track, sizeof track) == 0) {
        return;
    }
    r = Resolved();
    r.done = true;
    r.index = index;
    r.lat = lat;
    r.lon = lon;
    r.track = track;
    r.count = count;
    RunwayMatch m;
    if (!MatchRunway(*index, lat, lon, static_cast<double>(track), &m)) return;
    r.onRunway = true;
    // Both fit: the index keeps no longer texts.
    std::memcpy(r.airport, m.airport->Code(), std::strlen(m.airport->Code()) + 1);
    std::memcpy(r.runway, m.runway->ends[m.end].designator, std::strlen(m.runway->ends[m.end].designator) + 1);
    r.distance_m = m.distance_m;
    r.centerline_m = m.centerline_m;
    r.remaining_m = m.remaining_m;
}

void AppendText(std::string& out, bool known, const char* text) {
    if (known) {
        JsonQuote(text, out);
    } else {
        out.append("null", 4);
    }
}

void AppendNumber(std::string& out, bool known, double value, int decimals) {
    if (!known) {
        out.append("null", 4);
        return;
    }
    AppendFixedDouble(out, value, decimals);
}

// The track the landing flew: the heading less the crab, or the heading
// where the host gave no velocity to take the crab from.
float LandingTrack(const TouchdownRecord& t) {
    // Heading 95 with 5 degrees of crab gives 90. Heading 2 gives -3, which needs no wrapping here
    // because MatchRunway wraps the difference of bearings.
    const float track = t.heading - t.crab_deg;
    return track == track ? track : t.heading;
}

}  // namespace

void AppendRunwayMembers(const AirportIndex* index, const TouchdownRecord& touchdown, const FlightRecord& record,
                         std::string& out) {
    bool landed = false, tookOff = false;
    if (index != nullptr && touchdown.count > 0) {
        Resolve(landing, index, touchdown.lat, touchdown.lon, LandingTrack(touchdown), touchdown.count);
        // Set only in this branch, so without an index the members are null even if an older
        // answer is still held.
        landed = landing.onRunway;
    }
    if (index != nullptr && record.takeoff) {
        Resolve(takeoff, index, record.takeoff_lat, record.takeoff_lon, record.takeoff_track, 0);
        tookOff = takeoff.onRunway;
    }
    // Reopens the object; the brace goes back on at the end. Each member starts with a comma, so
    // the message must already hold one.
    if (!out.empty() && out.back() == '}') out.pop_back();
    out.append(",\"touchdown_airport\":");
    AppendText(out, landed, landing.airport);
    out.append(",\"touchdown_runway\":");
    AppendText(out, landed, landing.runway);
    out.append(",\"touchdown_distance_m\":");
    AppendNumber(out, landed, landing.distance_m, 0);
    out.append(",\"touchdown_centerline_m\":");
    AppendNumber(out, landed, landing.centerline_m, 1);
    out.append(",\"touchdown_runway_remaining_m\":");
    AppendNumber(out, landed, landing.remaining_m, 0);
    out.append(",\"takeoff_airport\":");
    AppendText(out, tookOff, takeoff.airport);
    out.append(",\"takeoff_runway\":");
    AppendText(out, tookOff, takeoff.runway);
    out.push_back('}');
}

void ForgetRunwayMembers() {
    landing = Resolved();
    takeoff = Resolved();
}

}  // namespace vantorra
