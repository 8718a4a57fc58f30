#include "host/touchdown_watch.h"

#include <cmath>
#include <cstdint>
#include <limits>

#include "xplm.h"

namespace vantorra {

namespace {

constexpr double kFpmPerMetrePerSecond = 196.850394;
constexpr float kKnotsPerMetrePerSecond = 1.943844f;
constexpr double kMetresPerDegree = 111195.0;
// Room for kFitSeconds of frames at more than 400 frames a second; faster
// frames fit over what the ring holds, which is still dozens of frames.
constexpr int kRing = 128;
// A step of the simulator's clock longer than this is no frame flown at
// real time (high time acceleration, a clock that skipped): it still counts
// for the landing's timers, but the heights before it are not fitted with
// the ones after.
constexpr float kLongestFrameSeconds = 0.5f;
// Frame times are float sums of fractions such as 1/60 that seldom land on
// the second exactly; a frame that ends within a millisecond of it is in.
constexpr float kSlackSeconds = 0.001f;
// The simulator's gear arrays hold 10 gear.
constexpr int kGearCount = 10;
// Below this ground speed, metres per second, the velocity's direction is
// noise, not a track: a hover has none.
constexpr float kLeastTrackMps = 0.5f;

enum Path {
    OnGround, Agl, LoadFactor, Airspeed, Groundspeed, Pitch, Roll, Heading, VelocityEast, VelocitySouth,
    Tyres, Latitude, Longitude, Elevation, Zulu, Clock, Paused, Replay, Override, Crashed, SimSpeed,
    DistanceFloat, DistanceInt, kPathCount
};

struct PathRow {
    const char* path;
    XPLMDataTypeID kind;
};

constexpr PathRow kPaths[kPathCount] = {
    {"sim/flightmodel/failures/onground_any", xplmType_Int},
    {"sim/flightmodel/position/y_agl", xplmType_Float},
    {"sim/flightmodel/forces/g_nrml", xplmType_Float},
    {"sim/flightmodel/position/indicated_airspeed", xplmType_Float},
    {"sim/flightmodel/position/groundspeed", xplmType_Float},
    {"sim/flightmodel/position/theta", xplmType_Float},
    {"sim/flightmodel/position/phi", xplmType_Float},
    {"sim/flightmodel/position/psi", xplmType_Float},
    // hpath is "the heading the aircraft actually flies (hpath+beta=psi)":
    // the path against the air, which in a crab is the heading. The track over
    // the ground is the velocity's, x east and z south.
    {"sim/flightmodel/position/local_vx", xplmType_Float},
    {"sim/flightmodel/position/local_vz", xplmType_Float},
    {"sim/flightmodel2/gear/tire_vertical_deflection_mtr", xplmType_FloatArray},
    {"sim/flightmodel/position/latitude", xplmType_Double},
    {"sim/flightmodel/position/longitude", xplmType_Double},
    {"sim/flightmodel/position/elevation", xplmType_Double},
    {"sim/time/zulu_time_sec", xplmType_Float},
    {"sim/time/total_running_time_sec", xplmType_Float},
    {"sim/time/paused", xplmType_Int},
    {"sim/time/is_in_replay", xplmType_Int},
    {"sim/operation/override/override_planepath", xplmType_IntArray},
    {"sim/flightmodel2/misc/has_crashed", xplmType_Int},
    // Time compression: the sim rate speeds everything, the distance
    // multiplier (the float from 11.33 on, the integer before) only the
    // distance flown. Both make a move between two looks longer.
    {"sim/time/sim_speed", xplmType_Int},
    {"sim/time/ground_speed_flt", xplmType_Float},
    {"sim/time/ground_speed", xplmType_Int},
};

// What a frame shows of the aircraft's attitude and speeds, kept from the
// last frame in the air for a contact that came nearer to it.
struct Attitude {
    float iasKts, gsKts, pitch, roll, heading, crab;
};

// Everything the watcher keeps. The host's thread alone touches it: the
// callback, the message handler, the tick that reads the record, and start
// and stop.
struct TouchdownWatch {
    XPLMDataRef handles[kPathCount] = {};
    bool published[kPathCount] = {};

    // The frame before: where the aircraft was, what the clock said.
    bool seenAFrame = false;  // a first frame only tells where the aircraft is
    bool wasOnGround = false;
    bool havePosition = false;
    double lastLat = 0.0, lastLon = 0.0, lastElevation = 0.0;
    float lookSeconds = 0.0f;  // wall time of the frames since the position was last looked at
    // The multipliers as last read: the frames before a look were flown at
    // them, though the host may show them back at 1 on the look's own frame.
    float lastCompression = 1.0f;
    int lastSimSpeed = 1;
    bool haveClock = false;
    float lastClock = 0.0f;
    double flightTime = 0.0;  // seconds of simulated time flown, for the ring

    bool armed = false;
    unsigned highFrames = 0;  // frames armed and high in the air, for the jump's look every 8th
    unsigned groundFrames = 0;  // frames parked or taxiing, for the same look
    // Heights of the last frames in the air, oldest first from ringStart.
    double ringTime[kRing] = {};
    float ringAgl[kRing] = {};
    int ringStart = 0, ringSize = 0;
    bool haveAirborne = false;
    Attitude airborne = {};

    // The landing of the record until it settles.
    bool landingOpen = false;
    float sinceContact = 0.0f;    // simulated seconds since its last contact
    float groundSeconds = 0.0f;   // of those, on the ground
    // Since the ground flag last fell, while a landing is open: what tells a
    // flight from a flicker when the flag comes back.
    float touchHeight = 0.0f;     // height above ground at which the tyres touch, from the last frame on them
    float offSeconds = 0.0f;      // simulated seconds the flag has read "off the ground"
    float offHighest = 0.0f;      // the highest height above ground on those frames

    TouchdownRecord record;
};

TouchdownWatch watch;
// Outside the watcher's state, which a new flight replaces.
unsigned repositions = 0;

float ReadFloat(Path p) {
    const XPLMDataRef h = watch.handles[p];
    return h != nullptr ? XPLMGetDataf(h) : std::numeric_limits<float>::quiet_NaN();
}

double ReadDouble(Path p) {
    const XPLMDataRef h = watch.handles[p];
    return h != nullptr ? XPLMGetDatad(h) : std::numeric_limits<double>::quiet_NaN();
}

// A flag the host does not publish reads as not set.
bool ReadFlag(Path p) {
    const XPLMDataRef h = watch.handles[p];
    return h != nullptr && XPLMGetDatai(h) != 0;
}

bool Overridden() {
    const XPLMDataRef h = watch.handles[Override];
    if (h == nullptr) return false;
    int first = 0;
    return XPLMGetDatavi(h, &first, 0, 1) == 1 && first != 0;
}

float Wrap180(float degrees) {
    float d = std::fmod(degrees, 360.0f);
    if (d > 180.0f) d -= 360.0f;
    if (d <= -180.0f) d += 360.0f;
    return d;
}

// The track over the ground, degrees true, from the velocity in the local
// frame (x east, z south); not a number where the host lacks it or the
// aircraft hardly moves over the ground.
float GroundTrack() {
    const float east = ReadFloat(VelocityEast), south = ReadFloat(VelocitySouth);
    if (!(east * east + south * south >= kLeastTrackMps * kLeastTrackMps)) {
        return std::numeric_limits<float>::quiet_NaN();
    }
    return std::atan2(east, -south) * 57.29577951308232f;
}

// How far the tyres are pressed in, metres: the most of any gear, which is
// the one carrying the aircraft's first weight. 0 where the host does not say.
float TyreDeflection() {
    const XPLMDataRef h = watch.handles[Tyres];
    if (h == nullptr) return 0.0f;
    float each[kGearCount] = {};
    const int n = XPLMGetDatavf(h, each, 0, kGearCount);
    float most = 0.0f;
    for (int i = 0; i < n && i < kGearCount; ++i) {
        if (each[i] > most) most = each[i];  // a not-a-number never is
    }
    return most;
}

// The height above ground at which the tyres touch: on a frame on the gear,
// its height plus how far the tyres have been pressed in since the touch.
float TouchHeight(float agl) {
    return agl + TyreDeflection();
}

Attitude ReadAttitude() {
    Attitude a;
    a.iasKts = ReadFloat(Airspeed);
    a.gsKts = ReadFloat(Groundspeed) * kKnotsPerMetrePerSecond;
    a.pitch = ReadFloat(Pitch);
    a.roll = ReadFloat(Roll);
    a.heading = ReadFloat(Heading);
    a.crab = Wrap180(a.heading - GroundTrack());
    return a;
}

void ClearRing() {
    watch.ringStart = 0;
    watch.ringSize = 0;
    watch.haveAirborne = false;
}

void Remember(double time, float agl) {
    const int at = (watch.ringStart + watch.ringSize) % kRing;
    watch.ringTime[at] = time;
    watch.ringAgl[at] = agl;
    if (watch.ringSize < kRing) {
        ++watch.ringSize;
    } else {
        watch.ringStart = (watch.ringStart + 1) % kRing;
    }
}

void Disarm() {
    watch.armed = false;
    ClearRing();
}

// No bounce can join the landing any more.
void Settle() {
    if (!watch.landingOpen) return;
    watch.landingOpen = false;
    watch.record.settled = true;
}

// The sink rate at the contact, feet per minute, from the heights of the
// last kFitSeconds in the air: a parabola fitted to them (the flare's pull is
// near constant over so short a time), followed from the last airborne frame
// to where it meets the touch height, and its slope there. Between the two
// frames the contact may come anywhere; taking the last frame's rate instead
// would lag it by up to a frame. The contact frame's own height is below the
// touch height by what the tyres were pressed in over the rest of that frame:
// followed down to it, the path would be read after the touch, when a flare
// has eased the sink. *share is how far into the frame the contact came, 0 to
// 1. Not a number when fewer than two heights are known.
float ContactFpm(float touchAgl, double contactTime, float* share) {
    *share = 0.5f;
    const int n = watch.ringSize;
    if (n < 2) return std::numeric_limits<float>::quiet_NaN();
    const int lastAt = (watch.ringStart + n - 1) % kRing;
    const double t0 = watch.ringTime[lastAt];
    double s0 = 0, s1 = 0, s2 = 0, s3 = 0, s4 = 0, y0 = 0, y1 = 0, y2 = 0;
    int used = 0;
    for (int i = n - 1; i >= 0; --i) {
        const int at = (watch.ringStart + i) % kRing;
        const double x = watch.ringTime[at] - t0;  // 0 and below
        if (x < -(kFitSeconds + kSlackSeconds) && used >= 3) break;
        const double y = watch.ringAgl[at];
        s0 += 1; s1 += x; s2 += x * x; s3 += x * x * x; s4 += x * x * x * x;
        y0 += y; y1 += x * y; y2 += x * x * y;
        ++used;
    }
    double a, b, c = 0.0;  // height = a + b x + c x²
    const double det3 = s0 * (s2 * s4 - s3 * s3) - s1 * (s1 * s4 - s3 * s2) + s2 * (s1 * s3 - s2 * s2);
    if (used >= 3 && std::fabs(det3) > 1e-18) {
        a = (y0 * (s2 * s4 - s3 * s3) - s1 * (y1 * s4 - s3 * y2) + s2 * (y1 * s3 - s2 * y2)) / det3;
        b = (s0 * (y1 * s4 - s3 * y2) - y0 * (s1 * s4 - s3 * s2) + s2 * (s1 * y2 - y1 * s2)) / det3;
        c = (s0 * (s2 * y2 - y1 * s3) - s1 * (s1 * y2 - y1 * s2) + y0 * (s1 * s3 - s2 * s2)) / det3;
    } else {
        const double det2 = s0 * s2 - s1 * s1;
        if (!(std::fabs(det2) > 1e-18)) return std::numeric_limits<float>::quiet_NaN();
        a = (y0 * s2 - s1 * y1) / det2;
        b = (s0 * y1 - s1 * y0) / det2;
    }
    // Where the path meets the contact frame's height, within the frame.
    const double span = contactTime - t0;
    double x = span / 2.0;
    const double d = a - static_cast<double>(touchAgl);
    if (span > 0.0 && std::isfinite(d)) {
        double root = std::numeric_limits<double>::quiet_NaN();
        if (std::fabs(c) < 1e-9) {
            if (b < 0.0) root = -d / b;
        } else {
            const double disc = b * b - 4.0 * c * d;
            if (disc >= 0.0) {
                const double q = std::sqrt(disc);
                const double r1 = (-b - q) / (2.0 * c), r2 = (-b + q) / (2.0 * c);
                const double lo = std::fmin(r1, r2), hi = std::fmax(r1, r2);
                root = lo >= 0.0 ? lo : hi;
            }
        }
        if (root >= 0.0 && root <= span) x = root;
        else if (root > span) x = span;
        else if (root < 0.0) x = 0.0;  // touched as the last frame in the air ended
        *share = static_cast<float>(x / span);
    }
    return static_cast<float>((b + 2.0 * c * x) * kFpmPerMetrePerSecond);
}

void NewLanding(double time, float touchHeight) {
    TouchdownRecord& r = watch.record;
    float share = 0.5f;
    const float fpm = ContactFpm(touchHeight, time, &share);
    const Attitude onTheGround = ReadAttitude();
    const Attitude& a = watch.haveAirborne && share < 0.5f ? watch.airborne : onTheGround;
    const std::int32_t count = r.count;
    r = TouchdownRecord();
    r.count = count < std::numeric_limits<std::int32_t>::max() ? count + 1 : count;
    r.fpm = fpm;
    r.g = ReadFloat(LoadFactor);
    r.ias_kts = a.iasKts;
    r.gs_kts = a.gsKts;
    r.pitch_deg = a.pitch;
    r.roll_deg = a.roll;
    r.crab_deg = a.crab;
    r.heading = a.heading;
    r.lat = ReadDouble(Latitude);
    r.lon = ReadDouble(Longitude);
    r.zulu_sec = ReadFloat(Zulu);
    watch.landingOpen = true;
    watch.sinceContact = 0.0f;
    watch.groundSeconds = 0.0f;
}

// Whether the aircraft really left the ground between the flag's fall and
// its return: off it for kBounceAirSeconds of simulated time and risen
// kBounceRiseMetres above the height at which its tyres touch. A flicker of
// the flag on the gear has neither: its height stays at or below the touch
// height however long the frame. Where a height read not a number, the time
// alone decides.
bool ReallyFlew() {
    if (watch.offSeconds < kBounceAirSeconds - kSlackSeconds) return false;
    if (!std::isfinite(watch.touchHeight) || !std::isfinite(watch.offHighest)) return true;
    return watch.offHighest - watch.touchHeight >= kBounceRiseMetres;
}

// The product of the two multipliers, at least 1: a missing one counts as 1.
float Compression() {
    float speed = 1.0f, distance = 1.0f;
    if (watch.handles[SimSpeed] != nullptr) speed = static_cast<float>(XPLMGetDatai(watch.handles[SimSpeed]));
    if (watch.handles[DistanceFloat] != nullptr) {
        distance = XPLMGetDataf(watch.handles[DistanceFloat]);
    } else if (watch.handles[DistanceInt] != nullptr) {
        distance = static_cast<float>(XPLMGetDatai(watch.handles[DistanceInt]));
    }
    if (!(speed >= 1.0f)) speed = 1.0f;
    if (!(distance >= 1.0f)) distance = 1.0f;
    return speed * distance;
}

// True when the aircraft moved since the position was last looked at farther
// than it can fly. At real time no aircraft flies kJumpMetres in the frames
// between two looks; time compressed, it flies its ground speed times both
// multipliers for the frames' wall time, which at 16 times the distance in a
// cruise is more than a kilometre in 8 frames. That reach is added, with room
// for a speed that changed between the looks, and the height's bound grows
// with the sim rate alone (the distance multiplier does not climb). A map move
// of tens of kilometres stays one: at 16 times 16, 250 m/s and 24 fps the
// bound is 28 km for the 8 frames between two looks high in the air. The multipliers are read only when the
// move passes the real-time bound, which a frame at real time never does.
bool Jumped() {
    const float lookSeconds = watch.lookSeconds;
    watch.lookSeconds = 0.0f;
    if (watch.handles[Latitude] == nullptr || watch.handles[Longitude] == nullptr) return false;
    const double lat = ReadDouble(Latitude), lon = ReadDouble(Longitude);
    const double elevation = watch.handles[Elevation] != nullptr ? ReadDouble(Elevation) : 0.0;
    bool jumped = false;
    if (watch.havePosition) {
        const double dLat = std::fabs(lat - watch.lastLat) * kMetresPerDegree;
        double dLon = std::fabs(lon - watch.lastLon);
        if (dLon > 180.0) dLon = 360.0 - dLon;
        dLon *= kMetresPerDegree;
        // The cosine only when the longitude alone could make a jump: it is
        // the dearest thing a frame would do.
        if (dLon > kJumpMetres) dLon *= std::cos(lat * 0.017453292519943295);
        const double squared = dLat * dLat + dLon * dLon;
        const double climbed = std::fabs(elevation - watch.lastElevation);
        if (squared > kJumpMetres * kJumpMetres || climbed > kJumpHeightMetres) {
            const float now = Compression();
            const float compression = std::fmax(now, watch.lastCompression);
            watch.lastCompression = now;
            int speedNow = 1;
            if (watch.handles[SimSpeed] != nullptr) speedNow = XPLMGetDatai(watch.handles[SimSpeed]);
            const int speed = speedNow > watch.lastSimSpeed ? speedNow : watch.lastSimSpeed;
            watch.lastSimSpeed = speedNow;
            double reach = kJumpMetres, height = kJumpHeightMetres;
            if (compression > 1.0f) {
                if (speed > 1) height *= static_cast<double>(speed);
                const float gs = ReadFloat(Groundspeed);
                reach += kJumpReachShare * static_cast<double>(std::isfinite(gs) ? std::fabs(gs) : 0.0f) *
                         static_cast<double>(compression) * static_cast<double>(lookSeconds);
            }
            jumped = squared > reach * reach || climbed > height;
        }
    }
    // A not-a-number never compares greater, so it makes no jump and the
    // next finite position is compared with it in vain once, no more.
    watch.havePosition = true;
    watch.lastLat = lat;
    watch.lastLon = lon;
    watch.lastElevation = elevation;
    if (jumped) ++repositions;
    return jumped;
}

// A frame's step of simulated time, and whether the heights before it
// still belong with the ones after it.
struct FrameStep {
    float seconds;
    bool continuous;
};

// The simulator's own clock stands still in a pause and runs faster at a
// higher sim rate or slower when the frame rate falls too low, unlike the
// frame's wall time. But it is a float counted from the simulator's start,
// so after hours its steps are milliseconds (3.9 ms past 9 h), as coarse as
// a quarter of a frame: a fit of a few frames' heights over such times is
// off by tens of fpm. Where the clock's step agrees with the frame's elapsed
// time to within the clock's own resolution, they are the same time, and the
// elapsed one is exact; where they differ by more, the clock's step is the
// simulated one.
FrameStep FrameSeconds(float elapsedSinceLastCall) {
    if (watch.handles[Clock] == nullptr) {
        const float seconds = elapsedSinceLastCall > 0.0f ? elapsedSinceLastCall : 0.0f;
        return {seconds, seconds <= kLongestFrameSeconds};
    }
    const float now = ReadFloat(Clock);
    const bool hadClock = watch.haveClock;
    const float dt = now - watch.lastClock;
    watch.haveClock = std::isfinite(now);
    watch.lastClock = now;
    if (!hadClock) return {0.0f, true};
    if (!(dt >= 0.0f)) return {0.0f, false};  // back in time, or not a number
    const float magnitude = std::fabs(now);
    const float resolution = 2.0f * (std::nextafter(magnitude, std::numeric_limits<float>::infinity()) - magnitude);
    const bool same = elapsedSinceLastCall > 0.0f && std::fabs(dt - elapsedSinceLastCall) <= resolution;
    const float seconds = same ? elapsedSinceLastCall : dt;
    return {seconds, seconds <= kLongestFrameSeconds};
}

}  // namespace

void BindTouchdownWatch() {
    watch = TouchdownWatch();
    for (int i = 0; i < kPathCount; ++i) {
        const XPLMDataRef h = XPLMFindDataRef(kPaths[i].path);
        watch.published[i] = h != nullptr;
        // The host converts nothing: a read of a kind it does not declare
        // would give 0, which a record would show as a true value.
        if (h != nullptr && (XPLMGetDataRefTypes(h) & kPaths[i].kind) != 0) watch.handles[i] = h;
    }
    // The integer multiplier only where the float one is missing.
    if (watch.handles[DistanceFloat] != nullptr) watch.handles[DistanceInt] = nullptr;
}

void ForEachMissingTouchdownDataref(void (*each)(const char* path)) {
    // The multipliers are the flight record's too, which names them.
    for (int i = 0; i < SimSpeed; ++i) {
        if (!watch.published[i]) each(kPaths[i].path);
    }
}

float OnTouchdownFrame(float elapsedSinceLastCall, float, int, void*) {
    // Nothing here can throw: reads of plain values and arithmetic on a
    // static record. Without the ground flag there is nothing to watch.
    if (watch.handles[OnGround] == nullptr) return kEveryFrame;
    if (elapsedSinceLastCall > 0.0f) watch.lookSeconds += elapsedSinceLastCall;
    const bool onGround = XPLMGetDatai(watch.handles[OnGround]) != 0;
    float agl = std::numeric_limits<float>::quiet_NaN();
    if (!onGround && watch.armed && !watch.landingOpen) {
        // Nearly every frame of a flight: armed and high in the air, where
        // nothing can happen that the first low frame would not see. So the
        // clock, the states in which nothing is flown and the attitude wait
        // for it, and where the aircraft is is looked at every 8th frame: no
        // aircraft flies 1 km in 8 frames at real time (and Jumped() allows
        // for what it flies time compressed), so a jump is still one when it
        // is held against a position up to 8 frames old.
        agl = ReadFloat(Agl);
        if (agl > kArmAglMetres) {
            if (watch.ringSize != 0) ClearRing();
            watch.haveClock = false;  // the first low frame starts it afresh
            watch.wasOnGround = false;
            watch.seenAFrame = true;
            if ((++watch.highFrames & 7u) == 0 && Jumped()) Disarm();
            return kEveryFrame;
        }
    }
    if (onGround && watch.wasOnGround && watch.seenAFrame && !watch.landingOpen) {
        // On the ground as on the frame before, no landing open: the frames
        // of the gate and the taxiways, where nothing can happen until the
        // wheels leave the ground. Where the aircraft is then is compared
        // with where it was last looked at, which can only disarm; every 8th
        // frame, as in the air (no aircraft taxis 1 km in 8 frames), so that
        // a taxi to the runway is no move and a move at the gate is one.
        watch.haveClock = false;
        if ((++watch.groundFrames & 7u) == 0 && Jumped()) Disarm();
        return kEveryFrame;
    }
    const FrameStep step = FrameSeconds(elapsedSinceLastCall);
    if (!step.continuous) ClearRing();
    const float dt = step.seconds;
    // Checked on all the other frames, paused ones too: a map or a slew moves
    // the aircraft without a message, and a pause is where one does it.
    if (Jumped()) {
        Disarm();
        Settle();
        watch.seenAFrame = false;
    }
    if (ReadFlag(Paused)) {
        // The landing is caught when the sim runs again. But a pause may
        // begin on a frame the simulator flew (the clock moved on it): that
        // frame's time still passed, or a contact on it would be placed a
        // frame late. Without the clock the step is wall time, which a pause
        // does not fly.
        if (watch.handles[Clock] != nullptr) watch.flightTime += dt;
        return kEveryFrame;
    }
    if (ReadFlag(Replay) || Overridden()) {
        // What is shown is not flown: nothing before it leads to a contact after it.
        Disarm();
        watch.seenAFrame = false;
        return kEveryFrame;
    }
    watch.flightTime += dt;

    if (watch.landingOpen) {
        watch.sinceContact += dt;
        if (onGround) {
            watch.groundSeconds += dt;
        } else {
            if (agl != agl) agl = ReadFloat(Agl);
            watch.offSeconds += dt;
            if (agl > watch.offHighest) watch.offHighest = agl;
        }
        if (watch.groundSeconds >= kSettleSeconds - kSlackSeconds) Settle();
    }

    const bool contact = onGround && watch.seenAFrame && !watch.wasOnGround;
    float touch = std::numeric_limits<float>::quiet_NaN();
    if (onGround && (contact || watch.landingOpen)) touch = TouchHeight(ReadFloat(Agl));
    bool gTaken = false;
    if (contact) {
        if (ReadFlag(Crashed)) {
            Disarm();
        } else if (watch.armed) {
            NewLanding(watch.flightTime, touch);
            Disarm();
            gTaken = true;
        } else if (watch.landingOpen) {
            if (ReallyFlew()) {
                // A bounce: back on the ground, the load factor's second and
                // the settling start again from here.
                if (watch.record.bounces < std::numeric_limits<std::int32_t>::max()) ++watch.record.bounces;
                watch.sinceContact = 0.0f;
                watch.groundSeconds = 0.0f;
                const float g = ReadFloat(LoadFactor);
                if (g > watch.record.g || watch.record.g != watch.record.g) watch.record.g = g;
                gTaken = true;
            } else {
                // The flag fell while the aircraft stayed on its gear: it was
                // on the ground all along, and nothing starts again.
                watch.groundSeconds += watch.offSeconds;
                if (watch.groundSeconds >= kSettleSeconds - kSlackSeconds) Settle();
            }
        }
    }
    if (!gTaken && watch.landingOpen && watch.sinceContact <= kTouchdownGWindowSeconds + kSlackSeconds) {
        // A not-a-number never wins the comparison, so one bad frame cannot
        // hide a true peak.
        const float g = ReadFloat(LoadFactor);
        if (g > watch.record.g || watch.record.g != watch.record.g) watch.record.g = g;
    }
    if (onGround && watch.landingOpen) {
        // On the gear: what the next fall of the flag is measured against.
        watch.touchHeight = touch;
        watch.offSeconds = 0.0f;
        watch.offHighest = -std::numeric_limits<float>::infinity();
    }

    if (onGround) {
        ClearRing();
    } else {
        if (agl != agl) agl = ReadFloat(Agl);
        if (agl > kArmAglMetres) {
            // Climbing away from a landing ends it: the next contact is a
            // landing of its own (a touch-and-go's second one).
            watch.armed = true;
            Settle();
            ClearRing();
        } else if (std::isfinite(agl)) {
            // Low enough for the next frame to be the contact: the frames
            // the contact's values come from.
            Remember(watch.flightTime, agl);
            watch.airborne = ReadAttitude();
            watch.haveAirborne = true;
        }
    }
    watch.wasOnGround = onGround;
    watch.seenAFrame = true;
    return kEveryFrame;
}

void OnTouchdownMessage(int message, void* param) {
    if (message == kMessagePlaneCrashed) {
        Disarm();
        return;
    }
    // The parameter is the plane's index carried in the pointer; 0 is the
    // user's aircraft, the only one whose landings are recorded.
    if (message == kMessageAirportLoaded ||
        (message == kMessagePlaneLoaded && reinterpret_cast<std::intptr_t>(param) == 0)) {
        StartTouchdownFlight();
    }
}

void StartTouchdownFlight() {
    TouchdownWatch fresh;
    for (int i = 0; i < kPathCount; ++i) {
        fresh.handles[i] = watch.handles[i];
        fresh.published[i] = watch.published[i];
    }
    watch = fresh;
}

unsigned TouchdownRepositionCount() {
    return repositions;
}

float CurrentGroundTrack() {
    return GroundTrack();
}

TouchdownRecord LatestTouchdown() {
    return watch.record;
}

}  // namespace vantorra
