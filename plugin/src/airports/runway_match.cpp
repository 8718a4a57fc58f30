#include "airports/runway_match.h"

#include <cmath>

namespace vantorra {

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr double kRad = kPi / 180.0;
// WGS-84.
constexpr double kA = 6378137.0;
constexpr double kF = 1.0 / 298.257223563;
constexpr double kE2 = kF * (2.0 - kF);

struct Vec {
    double x, y, z;
};

Vec Sub(Vec a, Vec b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }

// Earth-centred coordinates of a point on the ellipsoid: the prime-vertical
// radius of curvature at its latitude carries the flattening.
Vec Ecef(double latDeg, double lonDeg) {
    const double p = latDeg * kRad, l = lonDeg * kRad;
    const double s = std::sin(p), c = std::cos(p);
    const double n = kA / std::sqrt(1.0 - kE2 * s * s);
    return {n * c * std::cos(l), n * c * std::sin(l), n * (1.0 - kE2) * s};
}

// East and north of a point in the tangent plane at latitude/longitude (of the origin).
struct Plane {
    double sp, cp, sl, cl;
    Plane(double latDeg, double lonDeg)
        : sp(std::sin(latDeg * kRad)), cp(std::cos(latDeg * kRad)), sl(std::sin(lonDeg * kRad)),
          cl(std::cos(lonDeg * kRad)) {}
    void EastNorth(Vec d, double* e, double* n) const {
        *e = -sl * d.x + cl * d.y;
        *n = -sp * cl * d.x - sp * sl * d.y + cp * d.z;
    }
};

double Wrap180(double d) {
    d = std::fmod(d, 360.0);
    if (d > 180.0) d -= 360.0;
    if (d <= -180.0) d += 360.0;
    return d;
}

}  // namespace

RunwayPlace PlaceOnRunway(const IndexedRunway& runway, int end, double latDeg, double lonDeg) {
    const IndexedRunwayEnd& from = runway.ends[end];
    const IndexedRunwayEnd& to = runway.ends[1 - end];
    const double latA = from.lat_e7 / 1e7, lonA = from.lon_e7 / 1e7;
    const double latB = to.lat_e7 / 1e7;
    double lonB = to.lon_e7 / 1e7;
    if (lonB - lonA > 180.0) lonB -= 360.0;
    if (lonB - lonA < -180.0) lonB += 360.0;
    const Vec a = Ecef(latA, lonA), b = Ecef(latB, lonB), p = Ecef(latDeg, lonDeg);
    const Vec ab = Sub(b, a);
    const double chord = std::sqrt(ab.x * ab.x + ab.y * ab.y + ab.z * ab.z);
    // The landing threshold: on the centreline, the displaced length in from
    // the end. The plane's origin is that point of the chord (at most a few
    // decimetres under the surface, which moves nothing across it); its
    // orientation the latitude and longitude there, interpolated.
    const double share = chord > 0.0 ? (from.displaced_cm / 100.0) / chord : 0.0;
    const Vec t = {a.x + ab.x * share, a.y + ab.y * share, a.z + ab.z * share};
    const Plane plane(latA + (latB - latA) * share, lonA + (lonB - lonA) * share);
    double ae, an, be, bn, pe, pn;
    plane.EastNorth(Sub(a, t), &ae, &an);
    plane.EastNorth(Sub(b, t), &be, &bn);
    plane.EastNorth(Sub(p, t), &pe, &pn);
    const double de = be - ae, dn = bn - an;
    const double length = std::sqrt(de * de + dn * dn);
    RunwayPlace out{};
    if (!(length > 0.0)) return out;
    const double ue = de / length, un = dn / length;  // along the travel
    const double re = un, rn = -ue;                    // to its right
    out.distance_m = pe * ue + pn * un;
    out.centerline_m = pe * re + pn * rn;
    out.remaining_m = (be - pe) * ue + (bn - pn) * un;
    out.threshold_m = std::sqrt(pe * pe + pn * pn);
    double bearing = std::atan2(ue, un) / kRad;
    if (bearing < 0.0) bearing += 360.0;
    out.bearing_deg = bearing;
    const double fromEnd = (pe - ae) * ue + (pn - an) * un;
    const double off = (pe - ae) * re + (pn - an) * rn;
    out.inside = fromEnd >= -kRunwayMarginM && fromEnd <= length + kRunwayMarginM &&
                 std::fabs(off) <= runway.width_cm / 200.0 + kRunwayMarginM;
    return out;
}

bool MatchRunway(const AirportIndex& index, double latDeg, double lonDeg, double trackDeg, RunwayMatch* out) {
    if (!(latDeg == latDeg) || !(lonDeg == lonDeg) || !std::isfinite(trackDeg)) return false;
    bool found = false;
    double nearest = 0.0;
    index.ForEachRunwayNear(latDeg, lonDeg, [&](const IndexedRunway& runway) {
        for (int end = 0; end < 2; ++end) {
            const RunwayPlace place = PlaceOnRunway(runway, end, latDeg, lonDeg);
            if (!place.inside || std::fabs(Wrap180(place.bearing_deg - trackDeg)) > kRunwayTrackDeg) continue;
            if (found && !(place.threshold_m < nearest)) continue;
            found = true;
            nearest = place.threshold_m;
            out->airport = &index.Airport(runway.airport);
            out->runway = &runway;
            out->end = end;
            out->distance_m = place.distance_m;
            out->centerline_m = place.centerline_m;
            out->remaining_m = place.remaining_m;
        }
    });
    return found;
}

}  // namespace vantorra
