#include "host/touchdown_watch.h"

#include <cstdint>
#include <limits>

#include "xplm.h"

namespace vantorra {

namespace {

constexpr char kOnGroundPath[] = "sim/flightmodel/failures/onground_any";
constexpr char kVerticalSpeedPath[] = "sim/flightmodel/position/vh_ind_fpm";
constexpr char kLoadFactorPath[] = "sim/flightmodel/forces/g_nrml";
constexpr char kAirspeedPath[] = "sim/flightmodel/position/indicated_airspeed";
constexpr char kPitchPath[] = "sim/flightmodel/position/theta";

// Everything the watcher keeps. The host's thread alone touches it: the
// callback, the tick that reads the record, and start and stop.
struct TouchdownWatch {
    XPLMDataRef onGround = nullptr;
    XPLMDataRef verticalSpeed = nullptr;
    XPLMDataRef loadFactor = nullptr;
    XPLMDataRef airspeed = nullptr;
    XPLMDataRef pitch = nullptr;

    bool seenAFrame = false;  // the first frame only tells where the aircraft is
    bool wasOnGround = false;
    // The last frame in the air: what a touchdown on the next frame is graded by.
    float airborneFpm = 0.0f;
    float airborneIasKts = 0.0f;
    float airbornePitchDeg = 0.0f;
    // The open window of the latest touchdown, if any.
    bool windowOpen = false;
    float windowSeconds = 0.0f;

    TouchdownRecord record;
    bool loadFactorPublished = false;
};

TouchdownWatch watch;

// The handle when the host declares the kind it is read with, else null: the
// host converts nothing, so a read of another kind would give 0, which a
// touchdown record would show as a true value.
// published, when given, tells whether the host has the path at all.
XPLMDataRef Find(const char* path, XPLMDataTypeID kind, bool* published = nullptr) {
    const XPLMDataRef handle = XPLMFindDataRef(path);
    if (published != nullptr) *published = handle != nullptr;
    if (handle == nullptr) return nullptr;
    return (XPLMGetDataRefTypes(handle) & kind) != 0 ? handle : nullptr;
}

// A value the host does not publish is not a number, which the message
// writes as null rather than as a 0 that would pass for a true reading.
float ReadFloat(XPLMDataRef handle) {
    return handle != nullptr ? XPLMGetDataf(handle) : std::numeric_limits<float>::quiet_NaN();
}

// Frame times are float sums of fractions such as 1/60 that seldom land on
// the second exactly; a frame that ends within a millisecond of it is in.
constexpr float kWindowSlackSeconds = 0.001f;

}  // namespace

void BindTouchdownWatch() {
    watch = TouchdownWatch();
    watch.onGround = Find(kOnGroundPath, xplmType_Int);
    watch.verticalSpeed = Find(kVerticalSpeedPath, xplmType_Float);
    watch.loadFactor = Find(kLoadFactorPath, xplmType_Float, &watch.loadFactorPublished);
    watch.airspeed = Find(kAirspeedPath, xplmType_Float);
    watch.pitch = Find(kPitchPath, xplmType_Float);
}

const char* MissingLoadFactorDataref() { return watch.loadFactorPublished ? nullptr : kLoadFactorPath; }

float OnTouchdownFrame(float elapsedSinceLastCall, float, int, void*) {
    // Nothing here can throw: reads of plain values and arithmetic on a
    // static record. Without the ground flag there is nothing to watch.
    if (watch.onGround == nullptr) return kEveryFrame;
    const bool onGround = XPLMGetDatai(watch.onGround) != 0;

    // Called every frame, so the time since the last call is this frame's
    // time. A host that gave none (or nonsense) leaves the window where it was.
    if (watch.windowOpen && elapsedSinceLastCall > 0.0f) {
        watch.windowSeconds += elapsedSinceLastCall;
        if (watch.windowSeconds > kTouchdownGWindowSeconds + kWindowSlackSeconds) watch.windowOpen = false;
    }

    if (onGround && watch.seenAFrame && !watch.wasOnGround) {
        // A touchdown, also when it is the return from a bounce: that ends
        // the window of the touchdown before it and opens one of its own.
        TouchdownRecord& r = watch.record;
        if (r.count < std::numeric_limits<std::int32_t>::max()) ++r.count;
        r.fpm = watch.airborneFpm;
        r.ias_kts = watch.airborneIasKts;
        r.pitch_deg = watch.airbornePitchDeg;
        r.g = ReadFloat(watch.loadFactor);
        watch.windowOpen = true;
        watch.windowSeconds = 0.0f;
    } else if (watch.windowOpen) {
        // A not-a-number never wins the comparison, so one bad frame cannot
        // hide a true peak.
        const float g = ReadFloat(watch.loadFactor);
        if (g > watch.record.g || watch.record.g != watch.record.g) watch.record.g = g;
    }

    if (!onGround) {
        watch.airborneFpm = ReadFloat(watch.verticalSpeed);
        watch.airborneIasKts = ReadFloat(watch.airspeed);
        watch.airbornePitchDeg = ReadFloat(watch.pitch);
    }
    watch.wasOnGround = onGround;
    watch.seenAFrame = true;
    return kEveryFrame;
}

TouchdownRecord LatestTouchdown() {
    return watch.record;
}

}  // namespace vantorra
