// The built-in flight. Rather than key-framing forty values by hand and hoping
// they agree, a small flight director flies the aircraft once, in steps of a
// tenth of a second of the aircraft's clock: it steers towards waypoints,
// holds speeds and vertical speeds, spools the engines and burns the fuel, and
// everything else follows from that (position from track and ground speed,
// altitude from vertical speed, true airspeed and Mach from the standard
// atmosphere, heading from the wind). The steps are kept as a table, so a
// moment of the flight is a look-up: the same script time always gives the
// same values, and the values agree with each other the way a simulator's do.
#include "flight.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <string>
#include <vector>

#include "scenery.h"
#include "standin.h"

namespace simhost {

const char* const kAircraftIcao = "B738";
const char* const kAircraftTail = "HB-VAB";
const char* const kAircraftDescription = "Boeing 737-800";
const char* const kAircraftAuthor = "Vantorra demo flight";
const char* const kAircraftLivery = "Aircraft/Laminar Research/Boeing 737-800/liveries/Vantorra Demo/";

const char* PhaseName(Phase phase) {
    switch (phase) {
        case Phase::Parked: return "parked";
        case Phase::Boarding: return "boarding";
        case Phase::EngineStart: return "engine start";
        case Phase::TaxiOut: return "taxi out";
        case Phase::TakeoffRoll: return "takeoff roll";
        case Phase::Rotation: return "rotation";
        case Phase::Climb: return "climb";
        case Phase::Cruise: return "cruise";
        case Phase::Descent: return "descent";
        case Phase::Approach: return "approach";
        case Phase::Rollout: return "rollout";
        case Phase::TaxiIn: return "taxi in";
        case Phase::Parking: return "parking";
        case Phase::Shutdown: return "shutdown";
        case Phase::Deboarding: return "deboarding";
        case Phase::Arrived: return "arrived";
    }
    return "?";
}

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr double kRad = kPi / 180.0;
constexpr double kEarthRadius = 6371008.8;  // metres, mean radius
constexpr double kFeetPerMetre = 3.28084;
constexpr double kMpsPerKnot = 1852.0 / 3600.0;
constexpr double kMetresPerNm = 1852.0;
constexpr double kG = 9.80665;

constexpr double kStep = 0.1;  // seconds of the aircraft's clock per step and per table row

// ---- Great circles ----------------------------------------------------------

struct LatLon {
    double lat, lon;
};

double Wrap360(double degrees) {
    degrees = std::fmod(degrees, 360.0);
    return degrees < 0.0 ? degrees + 360.0 : degrees;
}

double Wrap180(double degrees) {
    degrees = Wrap360(degrees);
    return degrees > 180.0 ? degrees - 360.0 : degrees;
}

double DistanceM(LatLon a, LatLon b) {
    const double p1 = a.lat * kRad, p2 = b.lat * kRad;
    const double sdp = std::sin((p2 - p1) / 2.0), sdl = std::sin((b.lon - a.lon) * kRad / 2.0);
    const double h = sdp * sdp + std::cos(p1) * std::cos(p2) * sdl * sdl;
    return 2.0 * kEarthRadius * std::asin(std::min(1.0, std::sqrt(h)));
}

double BearingDeg(LatLon a, LatLon b) {
    const double p1 = a.lat * kRad, p2 = b.lat * kRad, dl = (b.lon - a.lon) * kRad;
    const double y = std::sin(dl) * std::cos(p2);
    const double x = std::cos(p1) * std::sin(p2) - std::sin(p1) * std::cos(p2) * std::cos(dl);
    return Wrap360(std::atan2(y, x) / kRad);
}

LatLon Move(LatLon from, double bearingDeg, double metres) {
    const double d = metres / kEarthRadius, b = bearingDeg * kRad, p1 = from.lat * kRad;
    const double p2 = std::asin(std::sin(p1) * std::cos(d) + std::cos(p1) * std::sin(d) * std::cos(b));
    const double dl = std::atan2(std::sin(b) * std::sin(d) * std::cos(p1), std::cos(d) - std::sin(p1) * std::sin(p2));
    return LatLon{p2 / kRad, Wrap180(from.lon + dl / kRad)};
}

// ---- Standard atmosphere ------------------------------------------------------

constexpr double kP0 = 101325.0, kT0 = 288.15, kGasConstant = 287.053;

struct Air {
    double pressure, density, soundSpeed;
};

Air Atmosphere(double altitudeFt) {
    const double h = altitudeFt / kFeetPerMetre;
    double temperature, pressure;
    if (h < 11000.0) {
        temperature = kT0 - 0.0065 * h;
        pressure = kP0 * std::pow(temperature / kT0, 5.25588);
    } else {
        temperature = 216.65;
        pressure = 22632.1 * std::exp(-kG * (h - 11000.0) / (kGasConstant * temperature));
    }
    return Air{pressure, pressure / (kGasConstant * temperature), std::sqrt(1.4 * kGasConstant * temperature)};
}

const double kSeaLevelSound = std::sqrt(1.4 * kGasConstant * kT0);
constexpr double kSeaLevelDensity = kP0 / (kGasConstant * kT0);

// Indicated is taken as calibrated airspeed: the simulator's instrument error is of no interest here.
double MachFromIndicated(double indicatedKts, double altitudeFt) {
    const double cas = indicatedKts * kMpsPerKnot;
    const double impact = kP0 * (std::pow(1.0 + 0.2 * (cas / kSeaLevelSound) * (cas / kSeaLevelSound), 3.5) - 1.0);
    const double p = Atmosphere(altitudeFt).pressure;
    return std::sqrt(5.0 * (std::pow(impact / p + 1.0, 2.0 / 7.0) - 1.0));
}

double IndicatedForMach(double mach, double altitudeFt) {
    const double impact = Atmosphere(altitudeFt).pressure * (std::pow(1.0 + 0.2 * mach * mach, 3.5) - 1.0);
    return kSeaLevelSound * std::sqrt(5.0 * (std::pow(impact / kP0 + 1.0, 2.0 / 7.0) - 1.0)) / kMpsPerKnot;
}

// ---- The route ---------------------------------------------------------------

constexpr double kDepartureElevationFt = 1416.0;  // Zurich
constexpr double kArrivalElevationFt = 147.0;     // Duesseldorf
constexpr LatLon kDepartureGate{47.4480, 8.5700};
constexpr LatLon kRunway34Threshold{47.4390, 8.5620};
constexpr double kRunway34Bearing = 332.0;
constexpr double kRunway34Length = 3300.0;
// The runway landed on is the stand-in's scenery's (EDDL 05R as its custom
// pack defines it), not the flight's own: the approach is flown down the
// centreline from that landing threshold towards that far end.
LatLon ArrivalThreshold() {
    static const LatLon at{SceneryArrivalRunway().thresholdLat, SceneryArrivalRunway().thresholdLon};
    return at;
}
// The runway's own bearing, unless SetArrival turns the arrival runway
// (about the same threshold: a runway that none of the files has).
double turnedBearing = std::nan("");
double ArrivalBearing() {
    if (!std::isnan(turnedBearing)) return turnedBearing;
    static const double own =
        BearingDeg(ArrivalThreshold(), LatLon{SceneryArrivalRunway().farLat, SceneryArrivalRunway().farLon});
    return own;
}
double crosswindKts = 0.0;
Flare flareKind = Flare::Normal;

constexpr double kCruiseFt = 35000.0;
constexpr double kCruiseMach = 0.78;
constexpr double kEmptyKg = 41413.0;
constexpr double kPayloadKg = 13200.0;
constexpr double kBlockFuelKg = 8600.0;
constexpr float kWingTankKg = 3915.0f;  // each wing tank's capacity

struct Waypoint {
    LatLon at;
    double legKts;  // taxi speed on the way to it; 0 where the flight director sets the speed
    bool stop;      // the aircraft comes to a stop on it
};

struct Route {
    std::vector<Waypoint> points;
    std::vector<double> toThreshold;  // along the route from each point to the runway 05 threshold
    std::size_t holdShort = 0, lineUp = 0, threshold = 0;
};

Route MakeRoute() {
    Route r;
    const LatLon end34 = Move(kRunway34Threshold, kRunway34Bearing, kRunway34Length);
    const LatLon base = Move(ArrivalThreshold(), ArrivalBearing() + 180.0, 17.0 * kMetresPerNm);
    const LatLon exit = Move(ArrivalThreshold(), ArrivalBearing(), 2200.0);
    const LatLon apronB = Move(exit, ArrivalBearing() + 30.0, 300.0);
    const LatLon apronC = Move(apronB, ArrivalBearing() + 90.0, 400.0);
    auto add = [&r](LatLon at, double kts, bool stop) {
        r.points.push_back(Waypoint{at, kts, stop});
        return r.points.size() - 1;
    };
    add(kDepartureGate, 15.0, false);
    add(LatLon{47.4420, 8.5690}, 15.0, false);
    r.holdShort = add(Move(kRunway34Threshold, kRunway34Bearing + 90.0, 90.0), 15.0, true);
    add(kRunway34Threshold, 8.0, false);
    r.lineUp = add(Move(kRunway34Threshold, kRunway34Bearing, 60.0), 8.0, true);
    add(end34, 0.0, false);
    add(Move(end34, kRunway34Bearing, 6.0 * kMetresPerNm), 0.0, false);
    add(LatLon{49.55, 9.20}, 0.0, false);  // east of the direct line, round busy airspace
    add(Move(base, ArrivalBearing() + 90.0, 10.0 * kMetresPerNm), 0.0, false);  // a base leg from the south-east
    add(base, 0.0, false);
    r.threshold = add(ArrivalThreshold(), 0.0, false);
    add(exit, 20.0, false);
    add(apronB, 15.0, false);
    add(apronC, 15.0, false);
    add(Move(apronC, ArrivalBearing() + 180.0, 250.0), 10.0, true);  // the arrival gate

    r.toThreshold.assign(r.points.size(), 0.0);
    for (std::size_t i = r.threshold; i-- > 0;) {
        r.toThreshold[i] = r.toThreshold[i + 1] + DistanceM(r.points[i].at, r.points[i + 1].at);
    }
    return r;
}

// The arrival runway's slope, percent, rising along runway 05; set before the
// script is made (SetRunwaySlope).
double runwaySlopePercent = 0.0;
constexpr double kRunwayLengthM = 3000.0;

// The ground under the aircraft: each airport's elevation near it, and a slope
// between them; the arrival runway rises by its slope from its threshold.
// Only the height above ground depends on it.
double TerrainFt(LatLon at) {
    const double fromDeparture = DistanceM(at, kRunway34Threshold);
    const double toArrival = DistanceM(at, ArrivalThreshold());
    constexpr double kNear = 10000.0;
    if (fromDeparture < kNear) return kDepartureElevationFt;
    if (toArrival < kNear) {
        if (runwaySlopePercent == 0.0) return kArrivalElevationFt;
        const double along = toArrival * std::cos((BearingDeg(ArrivalThreshold(), at) - ArrivalBearing()) * kRad);
        return kArrivalElevationFt + std::clamp(along, 0.0, kRunwayLengthM) * runwaySlopePercent / 100.0 * kFeetPerMetre;
    }
    const double share = (fromDeparture - kNear) / std::max(1.0, fromDeparture + toArrival - 2.0 * kNear);
    return kDepartureElevationFt + (kArrivalElevationFt - kDepartureElevationFt) * std::clamp(share, 0.0, 1.0);
}

// Wind from 250 degrees, calm on the ground and 45 kt at the cruise level.
constexpr double kWindFromDeg = 250.0;
double WindKts(double aglFt) {
    return 45.0 * std::sqrt(std::clamp(aglFt / kCruiseFt, 0.0, 1.0));
}

struct Wind {
    double fromDeg, kts;
};

// The wind at a place and height: the one above, and near the arrival the
// crosswind of SetArrival, whole below 1000 ft and gone by 3000 ft.
Wind WindAt(LatLon at, double aglFt) {
    const double upper = WindKts(aglFt);
    if (crosswindKts == 0.0) return Wind{kWindFromDeg, upper};
    const double share = DistanceM(at, ArrivalThreshold()) < 20000.0 ? std::clamp((3000.0 - aglFt) / 2000.0, 0.0, 1.0) : 0.0;
    const double crossFrom = ArrivalBearing() + (crosswindKts > 0.0 ? 90.0 : -90.0);
    // Components of the air's motion, east and north.
    const double e = -upper * std::sin(kWindFromDeg * kRad) - std::fabs(crosswindKts) * share * std::sin(crossFrom * kRad);
    const double n = -upper * std::cos(kWindFromDeg * kRad) - std::fabs(crosswindKts) * share * std::cos(crossFrom * kRad);
    const double kts = std::hypot(e, n);
    return Wind{kts > 1e-9 ? Wrap360(std::atan2(-e, -n) / kRad) : kWindFromDeg, kts};
}

// The vertical path of the arrival, by distance to the threshold: a 3 degree
// glide path from 10 nm to 50 ft over the threshold, level from 14 to 10 nm
// to slow down, below 10000 ft a shallow 3.3 nm per 1000 ft, above it 2.8.
constexpr double kGlideFtPerNm = 318.44;
double PathFt(double nm, double* slopeFtPerNm) {
    const double overThreshold = kArrivalElevationFt + 50.0;
    const double levelFt = overThreshold + 10.0 * kGlideFtPerNm;
    if (nm <= 10.0) {
        *slopeFtPerNm = kGlideFtPerNm;
        return overThreshold + nm * kGlideFtPerNm;
    }
    if (nm <= 14.0) {
        *slopeFtPerNm = 0.0;
        return levelFt;
    }
    const double low = levelFt + (nm - 14.0) * (1000.0 / 3.3);
    if (low <= 10000.0) {
        *slopeFtPerNm = 1000.0 / 3.3;
        return low;
    }
    const double at10000 = 14.0 + (10000.0 - levelFt) * 3.3 / 1000.0;
    *slopeFtPerNm = 1000.0 / 2.8;
    return 10000.0 + (nm - at10000) * (1000.0 / 2.8);
}

// ---- The aircraft ---------------------------------------------------------------

constexpr double kMaxN1 = 94.0;

double IdleN1(double altitudeFt) {
    return 21.5 + 10.0 * std::clamp(altitudeFt / kCruiseFt, 0.0, 1.0);
}

// Moves value towards target by at most rate * dt.
double Towards(double value, double target, double rate, double dt) {
    const double most = rate * dt;
    return value + std::clamp(target - value, -most, most);
}

// Frequencies in kHz, as the 8.33 kHz radios hold them: 132805 is 132.805 MHz.
// The two radar sectors use 8.33 kHz channels, whose third decimal a 10 kHz
// radio cannot show.
enum : int {
    kZurichGround = 121800, kZurichTower = 118100, kZurichDeparture = 125950, kSwissRadar = 132805,
    kZurichAtis = 128525, kGuard = 121500, kLangenRadar = 127805, kDusseldorfApproach = 119750,
    kDusseldorfTower = 118300, kDusseldorfGround = 121900, kDusseldorfAtis = 123780,
};
constexpr int kAssignedSquawk = 4721;

struct Sim {
    const Route* route = nullptr;
    double t = 0.0;
    Phase phase = Phase::Parked;
    double phaseStart = 0.0;

    LatLon pos = kDepartureGate;
    double altFt = kDepartureElevationFt;
    double track = 0.0, heading = 0.0;
    double iasKts = 0.0, tasMps = 0.0, gsMps = 0.0, mach = 0.0;
    double vsFpm = 0.0, pitch = 0.0, roll = 0.0;
    bool onGround = true;

    bool starting[2] = {false, false};
    bool running[2] = {false, false};
    double n1[2] = {0.0, 0.0}, fuelFlow[2] = {0.0, 0.0};
    double throttle = 0.0;

    double gear = 1.0, gearTarget = 1.0;
    double flaps = 0.0, flapsTarget = 0.0;
    double spoilers = 0.0, spoilersTarget = 0.0;
    double parkBrake = 1.0, parkBrakeTarget = 1.0;
    double fuelKg = kBlockFuelKg, payloadKg = 0.0;

    int com1 = kZurichGround, com1Standby = kZurichTower, com2 = kZurichAtis, com2Standby = kGuard;
    int transponder = 2000;
    int radioStage = 0;

    std::size_t wp = 1;       // the waypoint steered to
    double stoppedAt = -1.0;  // when the aircraft came to rest on a stop waypoint; -1 while not
    double flareFromFpm = 0.0;
    double gLoad = 1.0;          // normal load factor
    double touchdownAt = -1.0;   // the aircraft's clock at the touchdown step
    double touchdownJolt = 0.0;  // the touchdown's load factor above 1 at its peak
    double groundCrab = 0.0;     // heading minus track on the wheels, after a crabbed touchdown

    double InPhase() const { return t - phaseStart; }
    void Enter(Phase next) {
        phase = next;
        phaseStart = t;
    }
    double AglFt() const { return altFt - TerrainFt(pos); }
    // Along the route to the runway 05 threshold; negative once past it.
    double ThresholdNm() const {
        const Route& r = *route;
        if (wp > r.threshold) return -DistanceM(pos, r.points[r.threshold].at) / kMetresPerNm;
        return (DistanceM(pos, r.points[wp].at) + r.toThreshold[wp]) / kMetresPerNm;
    }
};

void SwapCom1(Sim& s, int nextStandby) {
    s.com1 = s.com1Standby;
    s.com1Standby = nextStandby;
}

// The radio calls of the flight, in order: each stage waits for its moment.
void TuneRadios(Sim& s) {
    switch (s.radioStage) {
        case 0:
            if (s.phase != Phase::TaxiOut || s.stoppedAt < 0.0 || s.wp != s.route->holdShort) return;
            SwapCom1(s, kZurichDeparture);
            break;
        case 1:
            if (s.onGround || s.AglFt() < 1500.0) return;
            SwapCom1(s, kSwissRadar);
            s.com2 = kGuard;
            s.com2Standby = kZurichAtis;
            break;
        case 2:
            if (s.altFt < 14000.0) return;
            SwapCom1(s, kLangenRadar);
            break;
        case 3:
            if (s.phase != Phase::Cruise || s.InPhase() < 60.0) return;
            SwapCom1(s, kDusseldorfApproach);
            break;
        case 4:
            if (s.phase != Phase::Descent || s.altFt > 18000.0) return;
            s.com2 = kDusseldorfAtis;
            s.com2Standby = kGuard;
            break;
        case 5:
            if (s.phase != Phase::Descent || s.altFt > 11000.0) return;
            SwapCom1(s, kDusseldorfTower);
            s.com2 = kGuard;
            s.com2Standby = kDusseldorfAtis;
            break;
        case 6:
            if (s.phase != Phase::Approach || s.ThresholdNm() > 9.0) return;
            SwapCom1(s, kDusseldorfGround);
            break;
        case 7:
            if (s.phase != Phase::TaxiIn || s.InPhase() < 15.0) return;
            SwapCom1(s, kDusseldorfTower);
            break;
        default:
            return;
    }
    ++s.radioStage;
}

double GroundTurnRadius(double speedMps) {
    return std::max(20.0, speedMps * speedMps / 1.0);  // 1 m/s^2 sideways at most
}

double AirTurnRadius(double tasMps) {
    return tasMps * tasMps / (kG * std::tan(25.0 * kRad));
}

// Direct to the active waypoint, turning onto the next leg early enough to
// roll out on it.
void Steer(Sim& s, double dt) {
    const std::vector<Waypoint>& points = s.route->points;
    double distance = DistanceM(s.pos, points[s.wp].at);
    if (!points[s.wp].stop && s.wp + 1 < points.size()) {
        const double toNext = BearingDeg(points[s.wp].at, points[s.wp + 1].at);
        const double turn = std::min(150.0, std::fabs(Wrap180(toNext - s.track)));
        const double radius = s.onGround ? GroundTurnRadius(s.gsMps) : AirTurnRadius(s.tasMps);
        const double lead = std::max(s.onGround ? 2.0 : 100.0, radius * std::tan(turn * kRad / 2.0));
        const bool behind = std::fabs(Wrap180(BearingDeg(s.pos, points[s.wp].at) - s.track)) > 90.0;
        if (distance <= lead || (behind && distance < 5000.0)) {
            ++s.wp;
            distance = DistanceM(s.pos, points[s.wp].at);
        }
    }
    // Close to a point its bearing swings wildly; hold the track for the last metres.
    const double wanted = distance > 5.0 ? BearingDeg(s.pos, points[s.wp].at) : s.track;
    const double error = Wrap180(wanted - s.track);
    if (s.onGround) {
        s.roll = 0.0;
        const double most = s.gsMps / GroundTurnRadius(s.gsMps) / kRad;  // degrees per second
        s.track = Wrap360(s.track + std::clamp(error * 0.8, -most, most) * dt);
    } else {
        const double bankWanted = std::clamp(error * 2.5, -25.0, 25.0);
        s.roll = Towards(s.roll, bankWanted, 5.0, dt);
        s.track = Wrap360(s.track + kG * std::tan(s.roll * kRad) / std::max(s.tasMps, 30.0) / kRad * dt);
    }
}

// Along the route to the next stop waypoint.
double DistanceToStop(const Sim& s) {
    const std::vector<Waypoint>& points = s.route->points;
    double distance = DistanceM(s.pos, points[s.wp].at);
    for (std::size_t i = s.wp; i < points.size(); ++i) {
        if (points[i].stop) return distance;
        if (i + 1 < points.size()) distance += DistanceM(points[i].at, points[i + 1].at);
    }
    return 1e9;
}

// Taxiing: the leg's speed, slowing down to stop on a stop waypoint, where the
// aircraft rests until `wait` seconds have passed. Returns true once it has
// rested that long on the stop waypoint; then it is the next leg's turn.
bool Taxi(Sim& s, double wait, double dt) {
    const Waypoint& point = s.route->points[s.wp];
    if (s.stoppedAt >= 0.0) {
        if (s.t - s.stoppedAt < wait) return false;
        s.stoppedAt = -1.0;
        if (s.wp + 1 < s.route->points.size()) ++s.wp;
        return true;
    }
    const double toStop = DistanceToStop(s);
    const double wanted = std::min(point.legKts * kMpsPerKnot, std::sqrt(2.0 * 0.6 * toStop));
    s.throttle = Towards(s.throttle, s.gsMps < wanted - 0.5 ? 0.2 : 0.05, 0.2, dt);
    s.gsMps = std::max(0.0, Towards(s.gsMps, wanted, s.gsMps < wanted ? 0.5 : 0.8, dt));
    if (point.stop && toStop < 0.5) {
        s.gsMps = 0.0;
        s.pos = point.at;
        s.stoppedAt = s.t;
    }
    return false;
}

void RunEngines(Sim& s, double dt) {
    const double idle = IdleN1(s.altFt);
    const double density = Atmosphere(s.altFt).density / kSeaLevelDensity;
    const double lever = s.throttle >= 0.0 ? s.throttle : -s.throttle * 0.8;
    for (int e = 0; e < 2; ++e) {
        if (s.running[e]) {
            const double target = idle + lever * (kMaxN1 - idle);
            s.n1[e] += (target - s.n1[e]) * std::min(1.0, dt / 2.0);
            const double x = std::clamp((s.n1[e] - idle) / (kMaxN1 - idle), 0.0, 1.0);
            s.fuelFlow[e] = 0.085 * (0.6 + 0.4 * density) + 1.1 * x * x * (0.25 + 0.75 * density);
        } else if (s.starting[e]) {
            // The starter turns the engine up; fuel on at 8 %, running through 20 %.
            s.n1[e] = Towards(s.n1[e], idle, 0.55, dt);
            s.fuelFlow[e] = s.n1[e] >= 8.0 ? 0.085 * s.n1[e] / idle : 0.0;
            if (s.n1[e] >= 20.0) {
                s.running[e] = true;
                s.starting[e] = false;
            }
        } else {
            s.n1[e] += (0.0 - s.n1[e]) * std::min(1.0, dt / 5.0);
            if (s.n1[e] < 0.05) s.n1[e] = 0.0;
            s.fuelFlow[e] = 0.0;
        }
    }
    s.fuelKg = std::max(0.0, s.fuelKg - (s.fuelFlow[0] + s.fuelFlow[1]) * dt);
}

// The speed the flight director holds in the air.
double AirSpeedTarget(const Sim& s) {
    const double atMach = IndicatedForMach(kCruiseMach, s.altFt);
    switch (s.phase) {
        case Phase::Rotation:
        case Phase::Climb:
            if (s.AglFt() < 1000.0) return 165.0;
            if (s.flapsTarget > 0.3) return 200.0;
            if (s.flapsTarget > 0.0) return 220.0;
            if (s.altFt < 10000.0) return 250.0;
            return std::min(290.0, atMach);
        case Phase::Cruise:
            return atMach;
        case Phase::Descent:
            if (s.altFt < 11000.0) return 250.0;
            return std::min(290.0, atMach);
        case Phase::Approach: {
            const double nm = s.ThresholdNm();
            if (nm > 14.0) return 210.0;
            if (nm > 9.0) return 180.0;
            if (nm > 6.0) return 160.0;
            return 142.0;
        }
        default:
            return s.iasKts;
    }
}

void FlyInTheAir(Sim& s, double dt) {
    double vsWanted = 0.0;
    double vsRate = 150.0;  // fpm per second
    const double agl = s.AglFt();
    const double speedWanted = AirSpeedTarget(s);
    const bool accelerating = s.iasKts < speedWanted - 5.0;

    if (s.phase == Phase::Rotation || s.phase == Phase::Climb) {
        if (agl < 1500.0) vsWanted = 2500.0;
        else if (s.altFt < 10000.0) vsWanted = accelerating ? 1500.0 : 2800.0;
        else if (s.altFt < 25000.0) vsWanted = accelerating ? 1400.0 : 2400.0;
        else vsWanted = 1800.0;
        vsWanted = std::min(vsWanted, std::max(300.0, (kCruiseFt - s.altFt) * 2.0));  // level off
        if (agl < 100.0) vsRate = 400.0;
    } else if (s.phase == Phase::Descent || s.phase == Phase::Approach) {
        const double nm = s.ThresholdNm();
        double slope = 0.0;
        const double pathFt = PathFt(nm, &slope);
        const double gsKts = s.gsMps / kMpsPerKnot;
        vsWanted = std::clamp(-slope * gsKts / 60.0 + (pathFt - s.altFt) * 2.0, -3500.0, 0.0);
        if (s.phase == Phase::Approach && agl < 30.0) {
            // The flare: from the glide path's sink rate down to a firm but kind touchdown.
            if (s.flareFromFpm == 0.0) s.flareFromFpm = std::min(s.vsFpm, -200.0);
            vsWanted = -170.0 + (s.flareFromFpm + 170.0) * std::max(0.0, agl) / 30.0;
            vsRate = 400.0;
            // Or no flare: a steady sink through the touch; or held off
            // until the last feet, the sink still easing as the wheels touch.
            if (flareKind == Flare::None) vsWanted = -300.0;
            if (flareKind == Flare::Late) {
                vsWanted = agl < 16.0 ? -60.0 : std::min(s.vsFpm, -200.0);
                vsRate = 300.0;
            }
        }
    }
    const double vsOld = s.vsFpm;
    s.vsFpm = Towards(s.vsFpm, vsWanted, vsRate, dt);
    if (s.phase == Phase::Climb && s.altFt + s.vsFpm / 60.0 * dt >= kCruiseFt - 10.0) {
        s.altFt = kCruiseFt;
        s.vsFpm = 0.0;
    } else if (s.phase == Phase::Cruise) {
        s.vsFpm = 0.0;
    } else if (s.phase == Phase::Approach) {
        // The vertical speed changes steadily through the step, so the
        // height is its integral: what FlightAt shows between two steps,
        // and what makes the contact's sink rate a true one.
        s.altFt += (vsOld + s.vsFpm) / 2.0 / 60.0 * dt;
    } else {
        s.altFt += s.vsFpm / 60.0 * dt;
    }

    // Thrust.
    double throttleWanted = s.throttle;
    if (s.phase == Phase::Rotation || s.phase == Phase::Climb) throttleWanted = agl < 1500.0 ? 0.95 : 0.88;
    else if (s.phase == Phase::Cruise) throttleWanted = 0.80;
    else if (s.phase == Phase::Descent) throttleWanted = 0.0;
    else if (s.phase == Phase::Approach) {
        throttleWanted = agl < 20.0 ? 0.0 : std::clamp(0.45 + 0.03 * (speedWanted - s.iasKts), 0.15, 0.75);
    }
    s.throttle = Towards(s.throttle, throttleWanted, agl < 20.0 ? 0.5 : 0.1, dt);

    // Speed, with the speed brake out in the descent when there is too much of it.
    if (s.phase == Phase::Descent) {
        if (s.iasKts > speedWanted + 8.0) s.spoilersTarget = 0.5;
        else if (s.iasKts < speedWanted + 2.0) s.spoilersTarget = 0.0;
    } else if (s.phase == Phase::Approach) {
        s.spoilersTarget = 0.0;
    }
    const double decel = s.spoilers > 0.1 ? 1.5 : 0.8;
    s.iasKts = Towards(s.iasKts, speedWanted, s.iasKts < speedWanted ? 1.5 : decel, dt);

    const double machNow = MachFromIndicated(s.iasKts, s.altFt);
    s.mach = machNow;
    s.tasMps = machNow * Atmosphere(s.altFt).soundSpeed;

    // Flaps and gear.
    if (s.phase == Phase::Climb) {
        if (agl > 50.0 && s.vsFpm > 500.0) s.gearTarget = 0.0;  // positive climb
        if (agl >= 1000.0 && s.iasKts >= 190.0 && s.flapsTarget > 0.125) s.flapsTarget = 0.125;
        if (agl >= 1000.0 && s.iasKts >= 210.0) s.flapsTarget = 0.0;
    } else if (s.phase == Phase::Approach) {
        const double nm = s.ThresholdNm();
        s.flapsTarget = nm > 14.0 ? 0.125 : nm > 9.0 ? 0.375 : nm > 6.0 ? 0.625 : 0.875;
        if (nm <= 11.0) s.gearTarget = 1.0;
    }

    // Attitude: angle of attack (higher when slow, lower with flaps) plus the flight path angle.
    const double alpha = 2.0 + 6.0 * std::clamp((250.0 - s.iasKts) / 100.0, 0.0, 1.0) - 3.0 * s.flaps;
    const double gamma = std::atan2(s.vsFpm / 60.0 / kFeetPerMetre, std::max(s.tasMps, 1.0)) / kRad;
    const double flare = s.phase == Phase::Approach && agl < 30.0 ? 2.5 * (30.0 - std::max(0.0, agl)) / 30.0 : 0.0;
    double pitchWanted = alpha + gamma + flare;
    if (s.phase == Phase::Rotation) pitchWanted = std::max(pitchWanted, s.pitch);  // no dip after lift-off
    s.pitch = Towards(s.pitch, pitchWanted, 2.0, dt);

    Steer(s, dt);

    // The wind triangle: hold the track, crab into the wind.
    const Wind air = WindAt(s.pos, agl);
    const double wind = air.kts * kMpsPerKnot;
    const double windTo = Wrap360(air.fromDeg + 180.0);
    const double cross = wind * std::sin((windTo - s.track) * kRad);  // pushing to the right of the track
    const double along = wind * std::cos((windTo - s.track) * kRad);
    const double correction = std::asin(std::clamp(cross / std::max(s.tasMps, 1.0), -0.5, 0.5)) / kRad;
    s.heading = Wrap360(s.track - correction);
    s.gsMps = s.tasMps * std::cos(correction * kRad) + along;
    s.pos = Move(s.pos, s.track, s.gsMps * dt);
}

void MoveOnTheGround(Sim& s, double dt) {
    s.pos = Move(s.pos, s.track, s.gsMps * dt);
    s.heading = Wrap360(s.track + s.groundCrab);
    s.altFt = TerrainFt(s.pos);
    s.vsFpm = 0.0;
    s.tasMps = s.gsMps;
    s.iasKts = s.gsMps / kMpsPerKnot;
    s.mach = s.gsMps / Atmosphere(s.altFt).soundSpeed;
}

// The load factor the crew feels. In the air: what changes the vertical speed,
// and the bank of a turn. On the ground 1, but for the touchdown's jolt: the
// gear takes it within a tenth of a second and has absorbed it after 0.4 s,
// harder the faster the aircraft sank.
void LoadFactor(Sim& s, double vsBefore, double dt) {
    if (!s.onGround) {
        const double climbAcceleration = (s.vsFpm - vsBefore) / 60.0 / kFeetPerMetre / dt;  // m/s²
        s.gLoad = (1.0 + climbAcceleration / kG) / std::cos(s.roll * kRad);
        return;
    }
    const double since = s.touchdownAt >= 0.0 ? s.t - s.touchdownAt : 1e9;
    // Steps are 0.1 s apart: the touchdown step itself, the peak one step
    // later, then three steps down to nothing.
    const double jolt = since < 0.5 * kStep ? 0.6 : std::clamp(1.0 - (since - 0.1) / 0.3, 0.0, 1.0);
    s.gLoad = 1.0 + s.touchdownJolt * jolt;
}

// One step of the flight director: the phase's own work, then the systems.
void Step(Sim& s) {
    const double dt = kStep;
    const double vsBefore = s.vsFpm;
    switch (s.phase) {
        case Phase::Parked:
            if (s.InPhase() >= 30.0) s.Enter(Phase::Boarding);
            break;
        case Phase::Boarding:
            s.payloadKg = kPayloadKg * std::clamp(s.InPhase() / 90.0, 0.0, 1.0);
            if (s.InPhase() >= 60.0) s.transponder = kAssignedSquawk;  // the clearance has come
            if (s.InPhase() >= 100.0) s.Enter(Phase::EngineStart);
            break;
        case Phase::EngineStart:
            if (s.InPhase() >= 5.0 && !s.running[1]) s.starting[1] = true;   // engine 2 first
            if (s.InPhase() >= 35.0 && !s.running[0]) s.starting[0] = true;
            if (s.running[0] && s.running[1] && s.n1[0] > 21.0 && s.InPhase() >= 80.0) s.Enter(Phase::TaxiOut);
            break;
        case Phase::TaxiOut: {
            s.parkBrakeTarget = 0.0;
            if (s.InPhase() >= 20.0) s.flapsTarget = 0.375;
            if (s.parkBrake > 0.1) break;
            const bool lined = s.wp == s.route->lineUp && s.stoppedAt >= 0.0;
            if (Taxi(s, s.wp == s.route->holdShort ? 20.0 : 10.0, dt) && lined) s.Enter(Phase::TakeoffRoll);
            Steer(s, dt);
            MoveOnTheGround(s, dt);
            break;
        }
        case Phase::TakeoffRoll:
        case Phase::Rotation:
            if (s.onGround) {
                s.throttle = Towards(s.throttle, 0.95, 0.4, dt);
                const double thrust = std::clamp((s.n1[0] - 21.5) / (90.0 - 21.5), 0.0, 1.0);
                s.gsMps += 2.3 * thrust * dt;
                if (s.phase == Phase::TakeoffRoll && s.iasKts >= 140.0) s.Enter(Phase::Rotation);
                if (s.phase == Phase::Rotation) s.pitch = std::min(15.0, s.pitch + 2.5 * dt);
                Steer(s, dt);
                MoveOnTheGround(s, dt);
                if (s.pitch >= 8.0 && s.iasKts >= 148.0) s.onGround = false;  // lift-off
            } else {
                FlyInTheAir(s, dt);
                if (s.AglFt() >= 35.0) s.Enter(Phase::Climb);
            }
            break;
        case Phase::Climb:
            FlyInTheAir(s, dt);
            if (s.altFt >= kCruiseFt) s.Enter(Phase::Cruise);
            break;
        case Phase::Cruise: {
            FlyInTheAir(s, dt);
            double slope = 0.0;
            if (PathFt(s.ThresholdNm(), &slope) < kCruiseFt - 20.0) s.Enter(Phase::Descent);
            break;
        }
        case Phase::Descent:
            FlyInTheAir(s, dt);
            if (s.ThresholdNm() <= 18.0) s.Enter(Phase::Approach);
            break;
        case Phase::Approach:
            FlyInTheAir(s, dt);
            if (s.AglFt() <= kTyreRestMetres * kFeetPerMetre) {
                // Touchdown. The last airborne step keeps the sink rate it touched down with.
                s.onGround = true;
                s.Enter(Phase::Rollout);
                s.touchdownAt = s.t;
                s.touchdownJolt = std::fabs(s.vsFpm) * kTouchdownJoltPerFpm;
                s.spoilersTarget = 1.0;
                s.altFt = TerrainFt(s.pos);
                // Calm on the ground, the crab is gone in the flare; in a
                // crosswind it is flown onto the runway and the wheels take
                // it out on the rollout.
                s.groundCrab = crosswindKts != 0.0 ? Wrap180(s.heading - s.track) : 0.0;
                s.heading = Wrap360(s.track + s.groundCrab);
                // Calm, the wings are level at the touch; in a crosswind the
                // step keeps the bank it was flown with, and the wheels level
                // them on the next.
                if (crosswindKts == 0.0) s.roll = 0.0;
            }
            break;
        case Phase::Rollout: {
            // Reverse thrust a second after touchdown, stowed at 60 kt; autobrake.
            const double reverse = s.InPhase() < 1.0 ? 0.0 : s.iasKts > 60.0 ? -0.7 : 0.0;
            s.throttle = Towards(s.throttle, reverse, 0.7, dt);
            s.pitch = Towards(s.pitch, 0.0, 1.5, dt);
            const double decel = 1.6 + 0.8 * std::max(0.0, -s.throttle);
            s.gsMps = s.gsMps > 10.0 ? std::max(10.0, s.gsMps - decel * dt) : s.gsMps;
            s.groundCrab = Towards(s.groundCrab, 0.0, 3.0, dt);
            Steer(s, dt);
            MoveOnTheGround(s, dt);
            if (s.gsMps < 25.0 * kMpsPerKnot && s.throttle > -0.01) s.Enter(Phase::TaxiIn);
            break;
        }
        case Phase::TaxiIn:
            s.spoilersTarget = 0.0;
            if (s.InPhase() >= 10.0) s.flapsTarget = 0.0;
            s.pitch = Towards(s.pitch, 0.0, 1.5, dt);
            Taxi(s, 1e9, dt);
            Steer(s, dt);
            MoveOnTheGround(s, dt);
            if (s.stoppedAt >= 0.0) s.Enter(Phase::Parking);
            break;
        case Phase::Parking:
            s.throttle = Towards(s.throttle, 0.0, 0.2, dt);
            if (s.InPhase() >= 2.0) s.parkBrakeTarget = 1.0;
            if (s.InPhase() >= 20.0) s.Enter(Phase::Shutdown);
            break;
        case Phase::Shutdown:
            s.running[0] = s.running[1] = false;
            if (s.InPhase() >= 5.0) s.transponder = 2000;
            if (s.InPhase() >= 40.0) s.Enter(Phase::Deboarding);
            break;
        case Phase::Deboarding:
            s.payloadKg = kPayloadKg * std::clamp(1.0 - s.InPhase() / 60.0, 0.0, 1.0);
            if (s.InPhase() >= 70.0) s.Enter(Phase::Arrived);
            break;
        case Phase::Arrived:
            break;
    }
    s.gear = Towards(s.gear, s.gearTarget, 1.0 / 8.0, dt);
    s.flaps = Towards(s.flaps, s.flapsTarget, 1.0 / 16.0, dt);
    s.spoilers = Towards(s.spoilers, s.spoilersTarget, s.spoilersTarget > 0.9 ? 2.0 : 1.0, dt);
    s.parkBrake = Towards(s.parkBrake, s.parkBrakeTarget, 2.0, dt);
    RunEngines(s, dt);
    TuneRadios(s);
    LoadFactor(s, vsBefore, dt);
    s.t += dt;
}

// ---- Flight operations -----------------------------------------------------------

// The weather's sea-level pressure: higher at Zurich than at Duesseldorf, so
// that the altimeter's setting shows on the indicated altitude.
constexpr double kDepartureQnhInHg = 30.12;  // 1020 hPa
constexpr double kArrivalQnhInHg = 29.77;    // 1008 hPa
constexpr double kStandardInHg = 29.92;
// Zurich's transition altitude; Duesseldorf's transition level.
constexpr double kDepartureTransitionFt = 7000.0;
constexpr double kArrivalTransitionLevelFt = 6000.0;
// East of north at both airports, near enough: the instrument's wind is magnetic.
constexpr double kMagneticVariationDeg = 3.0;

double QnhInHg(LatLon at) {
    const double fromDeparture = DistanceM(at, kRunway34Threshold);
    const double toArrival = DistanceM(at, ArrivalThreshold());
    const double share = fromDeparture / std::max(1.0, fromDeparture + toArrival);
    return kDepartureQnhInHg + (kArrivalQnhInHg - kDepartureQnhInHg) * std::clamp(share, 0.0, 1.0);
}

// The altimeter's barometric law (the standard atmosphere below the
// tropopause), shifted to the sea-level pressure of the place: what an
// altimeter set to `setting` shows at a true altitude where the sea-level
// pressure is `qnh`. With the setting at QNH it shows the true altitude.
double AltimeterFt(double trueFt, double qnh, double setting) {
    constexpr double kLapse = 6.8756e-6, kExponent = 5.2559;
    const double staticPressure = qnh * std::pow(1.0 - kLapse * trueFt, kExponent);
    return (1.0 - std::pow(staticPressure / setting, 1.0 / kExponent)) / kLapse;
}

double TemperatureC(double altitudeFt) {
    const double h = altitudeFt / kFeetPerMetre;
    return (h < 11000.0 ? kT0 - 0.0065 * h : 216.65) - 273.15;
}

// The switches and settings of the moment, by phase and height, as the
// crew works them: doors open at the gate, the tug and the beacon at the
// pushback (the engines are started on it; the beacon stays on until they
// have stopped turning), taxi lights while moving on the
// ground, strobes and landing lights on the runway, landing lights below
// 10000 ft, the autopilot from 1000 ft after takeoff to 1000 ft before
// landing, the autothrottle from the takeoff roll to the touchdown and the
// transponder reporting the altitude from the taxi out to the gate.
void SetOperations(const Sim& s, FlightState& f) {
    const Phase p = s.phase;
    const double in = s.InPhase();
    const double agl = s.AglFt();
    auto from = [p](Phase a) { return static_cast<int>(p) >= static_cast<int>(a); };
    auto before = [p](Phase b) { return static_cast<int>(p) < static_cast<int>(b); };

    f.navLights = p != Phase::Arrived ? 1 : 0;
    // Off once the engines have spooled down, not when the fuel is cut.
    const bool turning = s.n1[0] > 0.5 || s.n1[1] > 0.5;
    f.beacon = from(Phase::EngineStart) && (before(Phase::Shutdown) || (p == Phase::Shutdown && turning)) ? 1 : 0;
    f.pushback = p == Phase::EngineStart && in < 60.0 ? 1 : 0;
    f.taxiLight = (p == Phase::TaxiOut && s.parkBrake < 0.5) || p == Phase::TaxiIn ? 1 : 0;
    const bool onTheRunway = p == Phase::TakeoffRoll || p == Phase::Rotation || p == Phase::Rollout;
    f.strobeLights = from(Phase::TakeoffRoll) && before(Phase::TaxiIn) ? 1 : 0;
    // All four landing lights on the runway; in the air the retractable
    // pair (the first lights) only below 5000 ft, for their drag, and the
    // fixed pair below 10,000 ft: between the two only the array says on.
    const bool airborneLights = f.strobeLights != 0 && !onTheRunway;
    const float retractable = onTheRunway || (airborneLights && s.altFt < 5000.0) ? 1.0f : 0.0f;
    const float fixed = onTheRunway || (airborneLights && s.altFt < 10000.0) ? 1.0f : 0.0f;
    f.landingLightSwitch[0] = f.landingLightSwitch[1] = retractable;
    f.landingLightSwitch[2] = f.landingLightSwitch[3] = fixed;
    f.landingLights = retractable > 0.0f || fixed > 0.0f ? 1 : 0;

    const bool afterTakeoff = (p == Phase::Climb && agl >= 1000.0) || p == Phase::Cruise || p == Phase::Descent;
    f.autopilot = afterTakeoff || (p == Phase::Approach && agl >= 1000.0) ? 1 : 0;
    f.autothrottle = from(Phase::TakeoffRoll) && before(Phase::Rollout) ? 1 : 0;

    if (from(Phase::TaxiOut) && before(Phase::Parking)) {
        f.transponderMode = TransponderMode::Alt;
    } else if (p == Phase::Shutdown ? in >= 5.0 : from(Phase::Shutdown)) {
        f.transponderMode = TransponderMode::Off;
    } else {
        f.transponderMode = TransponderMode::Standby;
    }

    const bool boarding = p == Phase::Parked || (p == Phase::Boarding && in < 95.0);
    const bool deboarding = (p == Phase::Deboarding && in >= 5.0) || p == Phase::Arrived;
    f.mainDoor = boarding || deboarding ? 1.0f : 0.0f;
    f.cargoDoor = (p == Phase::Boarding && in < 90.0) || (p == Phase::Deboarding && in >= 10.0) ? 1.0f : 0.0f;
    f.engineCount = 2;

    const Wind air = WindAt(s.pos, std::max(0.0, agl));
    f.windFromDeg = static_cast<float>(air.fromDeg);
    f.windKts = static_cast<float>(air.kts);
    f.oatC = static_cast<float>(TemperatureC(s.altFt));
    const double qnh = QnhInHg(s.pos);
    double setting = kStandardInHg;
    if (before(Phase::Climb) || (p == Phase::Climb && s.altFt < kDepartureTransitionFt)) {
        setting = kDepartureQnhInHg;
    } else if (from(Phase::Approach) || (p == Phase::Descent && s.altFt < kArrivalTransitionLevelFt)) {
        setting = kArrivalQnhInHg;
    }
    f.qnhInHg = static_cast<float>(qnh);
    f.altimeterInHg = static_cast<float>(setting);
    f.indicatedAltFt = static_cast<float>(AltimeterFt(s.altFt, qnh, setting));
    f.pressureAltFt = static_cast<float>(AltimeterFt(s.altFt, qnh, kStandardInHg));
}

FlightState Snapshot(const Sim& s) {
    FlightState f;
    f.phase = s.phase;
    f.flightSeconds = s.t;
    f.latitude = s.pos.lat;
    f.longitude = s.pos.lon;
    f.elevation = s.altFt / kFeetPerMetre;
    f.yAgl = static_cast<float>(std::max(0.0, s.AglFt()) / kFeetPerMetre);
    f.psi = static_cast<float>(s.heading);
    f.hpath = static_cast<float>(s.heading);  // no sideslip
    f.track = static_cast<float>(s.track);
    f.indicatedKts = static_cast<float>(s.iasKts);
    f.trueMps = static_cast<float>(s.tasMps);
    f.groundMps = static_cast<float>(s.gsMps);
    f.mach = static_cast<float>(s.mach);
    f.vviFpm = static_cast<float>(s.vsFpm);
    f.theta = static_cast<float>(s.pitch);
    f.phi = static_cast<float>(s.roll);
    f.onGround = s.onGround ? 1 : 0;
    f.gLoad = static_cast<float>(s.gLoad);
    for (int e = 0; e < 2; ++e) {
        f.engineRunning[e] = s.running[e] ? 1 : 0;
        f.n1[e] = static_cast<float>(s.n1[e]);
        f.fuelFlowKgSec[e] = static_cast<float>(s.fuelFlow[e]);
    }
    f.throttle = static_cast<float>(s.throttle);
    f.gearDeploy = static_cast<float>(s.gear);
    f.flaps = static_cast<float>(s.flaps);
    f.spoilers = static_cast<float>(s.spoilers);
    f.parkBrake = static_cast<float>(s.parkBrake);
    f.fuelKg = static_cast<float>(s.fuelKg);
    f.payloadKg = static_cast<float>(s.payloadKg);
    f.emptyKg = static_cast<float>(kEmptyKg);
    f.totalKg = static_cast<float>(kEmptyKg + s.fuelKg + s.payloadKg);
    f.com1 = s.com1;
    f.com1Standby = s.com1Standby;
    f.com2 = s.com2;
    f.com2Standby = s.com2Standby;
    f.transponder = s.transponder;
    SetOperations(s, f);
    return f;
}

// ---- Script time --------------------------------------------------------------

// Script time runs into the aircraft's clock piece by piece: at rate 1, not at
// all (pause, slew) or at rate 2 (sim rate 2).
struct Piece {
    double scriptStart, flightStart, rate;
    int paused, simSpeed, slew;
};

struct Script {
    std::vector<FlightState> rows;  // one per step of the aircraft's clock
    std::vector<Piece> pieces;
    double cycleSeconds = 0.0;
    std::size_t touchdownRow = 0;  // the first row on the ground after the approach
    double contactShare = 1.0;     // where in the step before it the wheels touch, 0..1
    ContactTruth contact;
};

// The height over a step of the approach, share w of the way from row a to
// row b: the vertical speed changes steadily through the step (as Step
// integrates it), and the ground under the aircraft changes with its
// position. Sets the elevation and the height above ground.
void ApproachHeight(const FlightState& a, const FlightState& b, double w, FlightState* f) {
    const double v0 = a.vviFpm, v1 = b.vviFpm;
    const double climbed = kStep * (v0 * w + (v1 - v0) * w * w / 2.0) / 60.0 / kFeetPerMetre;
    const double groundA = a.elevation - a.yAgl;
    const double groundB = b.onGround ? b.elevation : b.elevation - b.yAgl;
    f->elevation = a.elevation + climbed;
    f->yAgl = static_cast<float>(f->elevation - (groundA + (groundB - groundA) * w));
}

// Where in the step from the last row in the air (a) to the first on the
// ground (b) the height above ground reaches 0, and what the aircraft shows
// there: the truth a landing's record is held to.
double FindContact(const FlightState& a, const FlightState& b, const std::vector<FlightState>& rows,
                   std::size_t touchdownRow, ContactTruth* truth) {
    double lo = 0.0, hi = 1.0;
    for (int i = 0; i < 60; ++i) {
        const double mid = (lo + hi) / 2.0;
        FlightState f;
        ApproachHeight(a, b, mid, &f);
        (f.yAgl > kTyreRestMetres ? lo : hi) = mid;
    }
    const double w = hi;
    const double groundA = a.elevation - a.yAgl;
    const double groundRate = (b.elevation - groundA) / kStep;  // metres per second
    const double earthFpm = a.vviFpm + (b.vviFpm - a.vviFpm) * w;
    truth->flightSeconds = a.flightSeconds + w * kStep;
    truth->fpm = earthFpm - groundRate * kFeetPerMetre * 60.0;
    truth->earthFpm = earthFpm;
    truth->iasKts = a.indicatedKts + (b.indicatedKts - a.indicatedKts) * w;
    truth->gsKts = (a.groundMps + (b.groundMps - a.groundMps) * w) * 1.943844;
    truth->pitch = a.theta + (b.theta - a.theta) * w;
    truth->roll = a.phi + (b.phi - a.phi) * w;
    truth->heading = Wrap360(a.psi + Wrap180(static_cast<double>(b.psi) - a.psi) * w);
    const double track = Wrap360(a.track + Wrap180(static_cast<double>(b.track) - a.track) * w);
    truth->track = track;
    truth->crab = Wrap180(truth->heading - track);
    truth->latitude = a.latitude + (b.latitude - a.latitude) * w;
    truth->longitude = a.longitude + (b.longitude - a.longitude) * w;
    truth->gPeak = 1.0;
    for (std::size_t i = touchdownRow; i < rows.size() && rows[i].flightSeconds <= truth->flightSeconds + 1.0; ++i) {
        truth->gPeak = std::max(truth->gPeak, static_cast<double>(rows[i].gLoad));
    }
    return w;
}

Script MakeScript() {
    Script script;
    const Route route = MakeRoute();
    Sim s;
    s.route = &route;
    s.track = s.heading = BearingDeg(route.points[0].at, route.points[1].at);
    script.rows.push_back(Snapshot(s));
    double cruiseStart = -1.0, descentStart = -1.0;
    // Bounded: a fault in the director must not hang the program.
    for (int i = 0; i < 100000 && !(s.phase == Phase::Arrived && s.InPhase() >= 30.0); ++i) {
        const Phase before = s.phase;
        Step(s);
        if (s.phase != before && s.phase == Phase::Cruise) cruiseStart = s.t;
        if (s.phase != before && s.phase == Phase::Descent) descentStart = s.t;
        const bool touchdown = s.phase != before && s.phase == Phase::Rollout;
        script.rows.push_back(Snapshot(s));
        if (touchdown) script.touchdownRow = script.rows.size() - 1;
    }
    if (script.touchdownRow > 0) {
        const std::size_t t = script.touchdownRow;
        script.contactShare = FindContact(script.rows[t - 1], script.rows[t], script.rows, t, &script.contact);
    }
    const double end = s.t;

    double scriptAt = 0.0, flightAt = 0.0;
    auto run = [&](double until, double rate, int simSpeed) {
        if (until <= flightAt) return;
        script.pieces.push_back(Piece{scriptAt, flightAt, rate, 0, simSpeed, 0});
        scriptAt += (until - flightAt) / rate;
        flightAt = until;
    };
    auto hold = [&](double seconds, bool paused) {
        script.pieces.push_back(Piece{scriptAt, flightAt, 0.0, paused ? 1 : 0, 1, paused ? 0 : 1});
        scriptAt += seconds;
    };
    if (cruiseStart > 0.0 && descentStart > cruiseStart) {
        const double cruise = descentStart - cruiseStart;
        run(cruiseStart + 0.12 * cruise, 1.0, 1);
        hold(20.0, true);
        run(cruiseStart + 0.22 * cruise, 1.0, 1);
        hold(6.0, false);
        run(cruiseStart + 0.32 * cruise, 1.0, 1);
        run(cruiseStart + 0.82 * cruise, 2.0, 2);
    }
    run(end, 1.0, 1);
    script.cycleSeconds = scriptAt;
    return script;
}

const Script& TheScript() {
    static const Script script = MakeScript();
    return script;
}

float Mix(float a, float b, double f) {
    return static_cast<float>(a + (b - a) * f);
}

float MixAngle(float a, float b, double f) {
    return static_cast<float>(Wrap360(a + Wrap180(static_cast<double>(b) - a) * f));
}

}  // namespace

double FlightCycleSeconds() {
    return TheScript().cycleSeconds;
}

double TouchdownFpm() {
    return TheScript().contact.fpm;
}

double TouchdownScriptSeconds() {
    const Script& script = TheScript();
    const double flight = script.contact.flightSeconds;
    const Piece* piece = &script.pieces.front();
    for (const Piece& p : script.pieces) {
        if (p.rate > 0.0 && p.flightStart <= flight) piece = &p;
    }
    return piece->scriptStart + (flight - piece->flightStart) / piece->rate;
}

const ContactTruth& TouchdownTruth() {
    static const ContactTruth truth = [] {
        ContactTruth t = TheScript().contact;
        FlightState at;
        at.flightSeconds = t.flightSeconds;
        SetFlightClock(at);
        t.zuluSeconds = at.zuluSeconds;
        return t;
    }();
    return truth;
}

void SetRunwaySlope(double percent) {
    runwaySlopePercent = percent;
}

double ArrivalRunwayTurnedTo() {
    return turnedBearing;
}

void FlightDepartureRunway(double* lat34, double* lon34, double* lat16, double* lon16) {
    const LatLon end34 = Move(kRunway34Threshold, kRunway34Bearing, kRunway34Length);
    *lat34 = kRunway34Threshold.lat;
    *lon34 = kRunway34Threshold.lon;
    *lat16 = end34.lat;
    *lon16 = end34.lon;
}

void SetArrival(double runwayBearingDeg, double crosswind, Flare flare) {
    turnedBearing = std::isnan(runwayBearingDeg) ? runwayBearingDeg : Wrap360(runwayBearingDeg);
    crosswindKts = crosswind;
    flareKind = flare;
}

FlightState FlightAt(double scriptSeconds) {
    const Script& script = TheScript();
    if (!(scriptSeconds > 0.0)) scriptSeconds = 0.0;
    scriptSeconds = std::min(scriptSeconds, script.cycleSeconds);
    const Piece* piece = &script.pieces.front();
    for (const Piece& p : script.pieces) {
        if (p.scriptStart <= scriptSeconds) piece = &p;
    }
    const double flight = piece->flightStart + piece->rate * (scriptSeconds - piece->scriptStart);

    const std::size_t last = script.rows.size() - 1;
    const double at = std::max(0.0, flight / kStep);
    const std::size_t i = std::min(last, static_cast<std::size_t>(at));
    FlightState f = script.rows[i];
    // The step of the contact: in the air until the wheels touch, then the
    // first row on the ground.
    bool inTheContactStep = false, pastTheContact = false;
    if (i + 1 == script.touchdownRow) {
        const double w = at - static_cast<double>(i);
        inTheContactStep = w < script.contactShare;
        pastTheContact = !inTheContactStep;
        if (pastTheContact) {
            // On the ground from the contact on, where the step has come to.
            const FlightState& a = script.rows[i];
            f = script.rows[i + 1];
            f.latitude = a.latitude + (f.latitude - a.latitude) * w;
            f.longitude = a.longitude + (f.longitude - a.longitude) * w;
        }
    }
    // Between two steps the continuous values are interpolated; across a
    // change of phase or of ground contact they are not, so that a touchdown
    // keeps its sink rate up to the step on the ground.
    if (inTheContactStep || (!pastTheContact && i < last && script.rows[i + 1].phase == f.phase &&
                             script.rows[i + 1].onGround == f.onGround)) {
        const FlightState& n = script.rows[i + 1];
        const double w = at - static_cast<double>(i);
        f.latitude += (n.latitude - f.latitude) * w;
        f.longitude += (n.longitude - f.longitude) * w;
        if (f.phase == Phase::Approach && f.onGround == 0) {
            ApproachHeight(f, n, w, &f);
        } else {
            f.elevation += (n.elevation - f.elevation) * w;
            f.yAgl = Mix(f.yAgl, n.yAgl, w);
        }
        f.psi = MixAngle(f.psi, n.psi, w);
        f.hpath = MixAngle(f.hpath, n.hpath, w);
        f.track = MixAngle(f.track, n.track, w);
        f.indicatedKts = Mix(f.indicatedKts, n.indicatedKts, w);
        f.trueMps = Mix(f.trueMps, n.trueMps, w);
        f.groundMps = Mix(f.groundMps, n.groundMps, w);
        f.mach = Mix(f.mach, n.mach, w);
        f.vviFpm = Mix(f.vviFpm, n.vviFpm, w);
        f.theta = Mix(f.theta, n.theta, w);
        f.phi = Mix(f.phi, n.phi, w);
        f.gLoad = Mix(f.gLoad, n.gLoad, w);
        for (int e = 0; e < 2; ++e) {
            f.n1[e] = Mix(f.n1[e], n.n1[e], w);
            f.fuelFlowKgSec[e] = Mix(f.fuelFlowKgSec[e], n.fuelFlowKgSec[e], w);
        }
        f.throttle = Mix(f.throttle, n.throttle, w);
        f.gearDeploy = Mix(f.gearDeploy, n.gearDeploy, w);
        f.flaps = Mix(f.flaps, n.flaps, w);
        f.spoilers = Mix(f.spoilers, n.spoilers, w);
        f.parkBrake = Mix(f.parkBrake, n.parkBrake, w);
        f.fuelKg = Mix(f.fuelKg, n.fuelKg, w);
        f.payloadKg = Mix(f.payloadKg, n.payloadKg, w);
        f.totalKg = f.emptyKg + f.fuelKg + f.payloadKg;
        f.windKts = Mix(f.windKts, n.windKts, w);
        f.oatC = Mix(f.oatC, n.oatC, w);
        f.qnhInHg = Mix(f.qnhInHg, n.qnhInHg, w);
        // The setting changes in steps; the altimeter follows it at once.
        // Across the step where it changes, the row's setting still holds:
        // the altimeter moves with the pressure altitude, as it does at
        // standard, rather than standing still for a step.
        const float pressure = Mix(f.pressureAltFt, n.pressureAltFt, w);
        if (n.altimeterInHg == f.altimeterInHg) {
            f.indicatedAltFt = Mix(f.indicatedAltFt, n.indicatedAltFt, w);
        } else {
            f.indicatedAltFt += pressure - f.pressureAltFt;
        }
        f.pressureAltFt = pressure;
    }
    // The tyres: pressed in at rest on the gear; after the landing's touch
    // the aircraft sinks on into them, from the touch height down to rest.
    f.tyreDeflection = f.onGround ? static_cast<float>(kTyreRestMetres) : 0.0f;
    const double sinceTouch = flight - script.contact.flightSeconds;
    if (f.onGround && script.touchdownRow > 0 && f.phase == Phase::Rollout && sinceTouch >= 0.0 && sinceTouch < 1.0) {
        const double sink = std::max(10.0, -script.contact.fpm) / 196.850394;
        const double d = kTyreRestMetres * (1.0 - std::exp(-sink * sinceTouch / kTyreRestMetres));
        f.tyreDeflection = static_cast<float>(d);
        f.yAgl = static_cast<float>(kTyreRestMetres - d);
        f.elevation += kTyreRestMetres - d;
    }
    f.scriptSeconds = scriptSeconds;
    f.flightSeconds = flight;
    SetFlightClock(f);
    f.paused = piece->paused;
    f.slew = piece->slew;
    f.simSpeed = piece->simSpeed;
    return f;
}

namespace {

const int kDaysInMonth[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};

struct FlightStart {
    int month = kFlightUtcMonth, day = kFlightUtcDay;
    double utcSeconds = kFlightUtcStartSeconds, offsetSeconds = kFlightUtcOffsetSeconds;
};
FlightStart flightStart;

int DayOfYear(int month, int day) {
    int n = day - 1;
    for (int m = 1; m < month; ++m) n += kDaysInMonth[m - 1];
    return n;
}

void FromDayOfYear(int n, int* month, int* day) {
    n = ((n % 365) + 365) % 365;
    int m = 1;
    while (n >= kDaysInMonth[m - 1]) n -= kDaysInMonth[m++ - 1];
    *month = m;
    *day = n + 1;
}

}  // namespace

bool SetFlightStart(int utcMonth, int utcDay, double utcSeconds, double offsetSeconds) {
    if (utcMonth < 1 || utcMonth > 12 || utcDay < 1 || utcDay > kDaysInMonth[utcMonth - 1]) return false;
    if (!(utcSeconds >= 0.0 && utcSeconds < 86400.0) || !(std::fabs(offsetSeconds) <= 14 * 3600.0)) return false;
    flightStart = FlightStart{utcMonth, utcDay, utcSeconds, offsetSeconds};
    return true;
}

void SetFlightClock(FlightState& f) {
    // The date moves on with the clock, through month and year ends, in a
    // year without a 29th of February, as X-Plane's days since 1 January
    // count it; the local date is the aircraft's time zone's, a day ahead
    // of UTC's or behind it around midnight.
    const double utc = flightStart.utcSeconds + f.flightSeconds;
    const double local = utc + flightStart.offsetSeconds;
    const int start = DayOfYear(flightStart.month, flightStart.day);
    f.zuluSeconds = std::fmod(utc, 86400.0);
    f.localSeconds = std::fmod(local + 86400.0, 86400.0);
    f.zuluDayOfYear = (start + static_cast<int>(std::floor(utc / 86400.0))) % 365;
    FromDayOfYear(f.zuluDayOfYear, &f.zuluMonth, &f.zuluDay);
    f.localDayOfYear = ((start + static_cast<int>(std::floor(local / 86400.0))) % 365 + 365) % 365;
    FromDayOfYear(f.localDayOfYear, &f.localMonth, &f.localDay);
}

int TransponderModeCode(TransponderMode mode, bool xplane11) {
    if (!xplane11) return static_cast<int>(mode);
    switch (mode) {
        case TransponderMode::Off: return 0;
        case TransponderMode::Standby: return 1;
        case TransponderMode::Test: return 3;
        default: return 2;
    }
}

void ApplyFlightState(const FlightState& s, const std::string& xplane) {
    using namespace standin;
    // A path the chosen X-Plane version does not publish is not set: the
    // setters refuse it, as the simulator would have nothing to show.
    SetBytes("sim/aircraft/view/acf_ICAO", kAircraftIcao);
    SetBytes("sim/aircraft/view/acf_tailnum", kAircraftTail);
    SetBytes("sim/aircraft/view/acf_descrip", kAircraftDescription);
    SetBytes("sim/aircraft/view/acf_ui_name", kAircraftDescription);
    SetBytes("sim/aircraft/view/acf_author", kAircraftAuthor);
    SetBytes("sim/aircraft/view/acf_livery_path", kAircraftLivery);
    SetDouble("sim/flightmodel/position/latitude", s.latitude);
    SetDouble("sim/flightmodel/position/longitude", s.longitude);
    SetDouble("sim/flightmodel/position/elevation", s.elevation);
    SetFloat("sim/flightmodel/position/y_agl", s.yAgl);
    SetFloat("sim/flightmodel/position/psi", s.psi);
    SetFloat("sim/flightmodel/position/hpath", s.hpath);
    // The velocity in the local frame: x east, y up, z south.
    const double track = s.track * kRad;
    SetFloat("sim/flightmodel/position/local_vx", static_cast<float>(s.groundMps * std::sin(track)));
    SetFloat("sim/flightmodel/position/local_vy", static_cast<float>(s.vviFpm / 196.850394));
    SetFloat("sim/flightmodel/position/local_vz", static_cast<float>(-s.groundMps * std::cos(track)));
    SetFloatArray("sim/flightmodel2/gear/tire_vertical_deflection_mtr",
                  {s.tyreDeflection, s.tyreDeflection, s.tyreDeflection});
    SetFloat("sim/flightmodel/position/indicated_airspeed", s.indicatedKts);
    SetFloat("sim/flightmodel/position/true_airspeed", s.trueMps);
    SetFloat("sim/flightmodel/position/groundspeed", s.groundMps);
    SetFloat("sim/flightmodel/misc/machno", s.mach);
    SetFloat("sim/flightmodel/position/vh_ind_fpm", s.vviFpm);
    SetFloat("sim/flightmodel/position/theta", s.theta);
    SetFloat("sim/flightmodel/position/phi", s.phi);
    SetInt("sim/flightmodel/failures/onground_any", s.onGround);
    SetInt("sim/flightmodel/failures/onground_all", s.onGround);
    SetIntArray("sim/flightmodel2/gear/on_ground", {s.onGround, s.onGround, s.onGround});
    SetFloat("sim/flightmodel/forces/g_nrml", s.gLoad);
    SetFloat("sim/flightmodel2/misc/gforce_normal", s.gLoad);
    SetIntArray("sim/flightmodel/engine/ENGN_running", {s.engineRunning[0], s.engineRunning[1]});
    SetInt("sim/time/paused", s.paused);
    SetInt("sim/time/sim_speed", s.simSpeed);
    SetInt("sim/time/ground_speed", s.groundSpeed);
    SetFloat("sim/time/ground_speed_flt", static_cast<float>(s.groundSpeed));
    SetFloat("sim/time/total_running_time_sec", static_cast<float>(s.flightSeconds));
    SetFloatArray("sim/flightmodel2/gear/deploy_ratio", {s.gearDeploy, s.gearDeploy, s.gearDeploy});
    SetFloat("sim/flightmodel2/controls/flap_handle_deploy_ratio", s.flaps);
    SetFloat("sim/cockpit2/controls/flap_system_deploy_ratio", s.flaps);
    SetFloat("sim/flightmodel2/controls/speedbrake_ratio", s.spoilers);
    SetFloat("sim/flightmodel/controls/parkbrake", s.parkBrake);
    SetFloatArray("sim/flightmodel2/engines/N1_percent", {s.n1[0], s.n1[1]});
    SetFloatArray("sim/flightmodel/engine/ENGN_N1_", {s.n1[0], s.n1[1]});
    SetFloatArray("sim/cockpit2/engine/indicators/fuel_flow_kg_sec", {s.fuelFlowKgSec[0], s.fuelFlowKgSec[1]});
    SetFloat("sim/flightmodel/weight/m_total", s.totalKg);
    SetFloat("sim/flightmodel/weight/m_fuel_total", s.fuelKg);
    // The tanks, left wing, centre, right wing: the wings full first, the
    // centre burned first, as the 737's procedures have it.
    const float wing = std::min(s.fuelKg, 2.0f * kWingTankKg) / 2.0f;
    const float transfer = std::min(s.fuelTransferKg, wing);
    SetFloatArray("sim/flightmodel/weight/m_fuel", {wing + transfer, s.fuelKg - 2.0f * wing, wing - transfer});
    SetFloat("sim/flightmodel/weight/m_fixed", s.payloadKg);  // X-Plane's "payload weight"
    SetFloat("sim/aircraft/weight/acf_m_empty", s.emptyKg);
    // The handle with its reverse range; throttle_ratio is the power it asks
    // for, 0 to 1, forward or reverse alike; the reversers deploy as the
    // handle enters its reverse range.
    const float power = std::fabs(s.throttle);
    const float reverser = std::clamp(-s.throttle / 0.2f, 0.0f, 1.0f);
    SetFloatArray("sim/cockpit2/engine/actuators/throttle_jet_rev_ratio", {s.throttle, s.throttle});
    SetFloatArray("sim/cockpit2/engine/actuators/throttle_ratio", {power, power});
    SetFloatArray("sim/flightmodel2/engines/thrust_reverser_deploy_ratio", {reverser, reverser});
    SetInt("sim/cockpit2/radios/actuators/com1_frequency_hz_833", s.com1);
    SetInt("sim/cockpit2/radios/actuators/com1_standby_frequency_hz_833", s.com1Standby);
    SetInt("sim/cockpit2/radios/actuators/com2_frequency_hz_833", s.com2);
    SetInt("sim/cockpit2/radios/actuators/com2_standby_frequency_hz_833", s.com2Standby);
    // The older radios in 10 kHz steps: an 8.33 kHz channel loses its last digit there.
    SetInt("sim/cockpit/radios/com1_freq_hz", s.com1 / 10);
    SetInt("sim/cockpit/radios/com1_stdby_freq_hz", s.com1Standby / 10);
    SetInt("sim/cockpit/radios/com2_freq_hz", s.com2 / 10);
    SetInt("sim/cockpit/radios/com2_stdby_freq_hz", s.com2Standby / 10);
    SetInt("sim/cockpit/radios/transponder_code", s.transponder);
    SetIntArray("sim/operation/override/override_planepath", {s.slew});
    SetFloat("sim/time/zulu_time_sec", static_cast<float>(s.zuluSeconds));
    SetFloat("sim/time/local_time_sec", static_cast<float>(s.localSeconds));
    SetInt("sim/time/local_date_days", s.localDayOfYear);
    const int zulu = static_cast<int>(s.zuluSeconds);
    SetInt("sim/cockpit2/clock_timer/zulu_time_hours", zulu / 3600);
    SetInt("sim/cockpit2/clock_timer/zulu_time_minutes", zulu / 60 % 60);
    SetInt("sim/cockpit2/clock_timer/zulu_time_seconds", zulu % 60);
    // X-Plane's date datarefs are the local date, but for 12.1.0's UTC
    // ones (which the setters refuse where a version lacks them).
    SetInt("sim/cockpit2/clock_timer/current_day", s.localDay);
    SetInt("sim/cockpit2/clock_timer/current_month", s.localMonth);
    SetInt("sim/cockpit2/clock_timer/zulu_day", s.zuluDay);
    SetInt("sim/cockpit2/clock_timer/zulu_month", s.zuluMonth);
    SetInt("sim/time/zulu_date_days", s.zuluDayOfYear);

    // Both families of light switches show the same switch.
    SetInt("sim/cockpit2/switches/beacon_on", s.beacon);
    SetInt("sim/cockpit/electrical/beacon_lights_on", s.beacon);
    // Every landing light in the array of 16; the single datarefs are the
    // first light's.
    std::vector<float> landing(s.landingLightSwitch, s.landingLightSwitch + 4);
    SetFloatArray("sim/cockpit2/switches/landing_lights_switch", landing);
    const int firstLight = s.landingLightSwitch[0] > 0.0f ? 1 : 0;
    SetInt("sim/cockpit2/switches/landing_lights_on", firstLight);
    SetInt("sim/cockpit/electrical/landing_lights_on", firstLight);
    SetInt("sim/cockpit2/switches/navigation_lights_on", s.navLights);
    SetInt("sim/cockpit/electrical/nav_lights_on", s.navLights);
    SetInt("sim/cockpit2/switches/strobe_lights_on", s.strobeLights);
    SetInt("sim/cockpit/electrical/strobe_lights_on", s.strobeLights);
    SetInt("sim/cockpit2/switches/taxi_light_on", s.taxiLight);
    SetInt("sim/cockpit/electrical/taxi_light_on", s.taxiLight);

    // The wind at the aircraft in metres per second, under either name; the
    // instruments' in knots and magnetic. The 12.0.8 aircraft arrays are the
    // 13 layers of the weather, from the ground up every 3000 ft, each
    // veering a little: none of them is the wind at the aircraft.
    const float windMps = s.windKts / 1.94384f;
    SetFloat("sim/weather/wind_direction_degt", s.windFromDeg);
    SetFloat("sim/weather/wind_speed_kt", windMps);
    SetFloat("sim/weather/aircraft/wind_now_direction_degt", s.windFromDeg);
    SetFloat("sim/weather/aircraft/wind_now_speed_msc", windMps);
    SetFloat("sim/cockpit2/gauges/indicators/wind_speed_kts", s.windKts);
    SetFloat("sim/cockpit2/gauges/indicators/wind_heading_deg_mag",
             static_cast<float>(Wrap360(s.windFromDeg - kMagneticVariationDeg)));
    std::vector<float> layerFrom, layerKts;
    for (int i = 0; i < 13; ++i) {
        layerFrom.push_back(static_cast<float>(Wrap360(kWindFromDeg - 20.0 + 3.0 * i)));
        layerKts.push_back(static_cast<float>(WindKts(3000.0 * i)));
    }
    SetFloatArray("sim/weather/aircraft/wind_direction_degt", layerFrom);
    SetFloatArray("sim/weather/aircraft/wind_speed_kts", layerKts);
    SetFloat("sim/weather/temperature_ambient_c", s.oatC);
    SetFloat("sim/weather/aircraft/temperature_ambient_deg_c", s.oatC);
    SetFloat("sim/cockpit2/temperature/outside_air_temp_degc", s.oatC);
    SetFloat("sim/weather/barometer_sealevel_inhg", s.qnhInHg);
    SetFloat("sim/weather/aircraft/qnh_pas", s.qnhInHg * 3386.389f);

    SetFloat("sim/cockpit2/gauges/actuators/barometer_setting_in_hg_pilot", s.altimeterInHg);
    SetFloat("sim/cockpit2/gauges/indicators/altitude_ft_pilot", s.indicatedAltFt);
    SetFloat("sim/flightmodel/misc/h_ind", s.indicatedAltFt);  // feet, whatever 11.x labels it
    SetDouble("sim/flightmodel2/position/pressure_altitude", s.pressureAltFt);

    SetInt("sim/cockpit2/autopilot/servos_on", s.autopilot);
    SetInt("sim/cockpit2/autopilot/autopilot_on", s.autopilot);
    SetInt("sim/cockpit2/autopilot/autothrottle_on", s.autothrottle);
    const int mode = TransponderModeCode(s.transponderMode, xplane.rfind("11.", 0) == 0);
    SetInt("sim/cockpit/radios/transponder_mode", mode);
    SetInt("sim/cockpit2/radios/actuators/transponder_mode", mode);

    // The flight stays within its limits; a test sets these to see them.
    SetInt("sim/flightmodel/failures/over_vne", 0);
    SetInt("sim/flightmodel/failures/over_vfe", 0);
    SetInt("sim/flightmodel/failures/over_vle", 0);
    SetInt("sim/flightmodel/failures/over_g", 0);
    SetInt("sim/cockpit2/annunciators/stall_warning", 0);
    SetInt("sim/aircraft/engine/acf_num_engines", s.engineCount);
    // The main door is door 1, the forward cargo door door 3; 11.x has 10
    // doors, 12.x 20, the rest shut.
    SetFloatArray("sim/flightmodel2/misc/door_open_ratio", {s.mainDoor, 0.0f, s.cargoDoor});
    SetInt("sim/aircraft/overflow/pushback_attached", s.pushback);
}

}  // namespace simhost
