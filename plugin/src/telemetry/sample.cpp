#include "telemetry/sample.h"

#include <cmath>
#include <cstdint>

#include "telemetry/datarefs.h"
#include "xplm.h"

// Every derivation here is meant as 32-bit arithmetic with 32-bit constants, so
// that the message's digits are the same on every build; a stray double
// constant would silently widen one.
#pragma GCC diagnostic error "-Wdouble-promotion"
#pragma GCC diagnostic error "-Wfloat-conversion"

namespace vantorra {

namespace {

// The host converts nothing: a read of a kind it does not declare for a
// dataref returns 0. Each reader below uses the row's own read when the host
// declares that kind (or declares nothing it knows of), else one kind that it
// does declare, converted; and the default when no declared kind fits. Each
// makes exactly one host read for a bound handle.
constexpr XPLMDataTypeID kKnownKinds = xplmType_Int | xplmType_Float | xplmType_Double |
                                       xplmType_FloatArray | xplmType_IntArray | xplmType_Data;

bool UsesOwnRead(XPLMDataTypeID types, XPLMDataTypeID own) {
    return (types & own) != 0 || (types & kKnownKinds) == 0;
}

// Toward zero, as a C cast would, but defined for every input: a non-finite
// or out-of-range value gives 0 rather than undefined behaviour.
std::int32_t TruncateToInt(double value) {
    if (!(value > -2147483649.0 && value < 2147483648.0)) return 0;
    return static_cast<std::int32_t>(value);
}

float ReadFloat(int index, float fallback) {
    const XPLMDataRef h = datarefTable.handles[index];
    if (h == nullptr) return fallback;
    const XPLMDataTypeID t = datarefTable.types[index];
    if (UsesOwnRead(t, xplmType_Float)) return XPLMGetDataf(h);
    if (t & xplmType_Int) return static_cast<float>(XPLMGetDatai(h));
    if (t & xplmType_Double) return static_cast<float>(XPLMGetDatad(h));
    if (t & xplmType_FloatArray) {
        float v = 0.0f;
        XPLMGetDatavf(h, &v, 0, 1);
        return v;
    }
    if (t & xplmType_IntArray) {
        int v = 0;
        XPLMGetDatavi(h, &v, 0, 1);
        return static_cast<float>(v);
    }
    return fallback;
}

// A double row, narrowed at once: the sample never holds 64-bit values.
float ReadDoubleNarrowed(int index) {
    const XPLMDataRef h = datarefTable.handles[index];
    if (h == nullptr) return 0.0f;
    const XPLMDataTypeID t = datarefTable.types[index];
    if (UsesOwnRead(t, xplmType_Double)) return static_cast<float>(XPLMGetDatad(h));
    if (t & xplmType_Float) return XPLMGetDataf(h);
    if (t & xplmType_Int) return static_cast<float>(XPLMGetDatai(h));
    return 0.0f;
}

std::int32_t ReadInt(int index, std::int32_t fallback) {
    const XPLMDataRef h = datarefTable.handles[index];
    if (h == nullptr) return fallback;
    const XPLMDataTypeID t = datarefTable.types[index];
    if (UsesOwnRead(t, xplmType_Int)) return XPLMGetDatai(h);
    if (t & xplmType_IntArray) {
        int v = 0;
        XPLMGetDatavi(h, &v, 0, 1);
        return v;
    }
    if (t & xplmType_Float) return TruncateToInt(static_cast<double>(XPLMGetDataf(h)));
    if (t & xplmType_Double) return TruncateToInt(XPLMGetDatad(h));
    return fallback;
}

// An int row whose field is a float (the simulation speed, the radios): the
// int read converted, or, when the host declares no int, another kind it does
// declare, taken as it is rather than truncated.
float ReadIntAsFloat(int index, float fallback) {
    const XPLMDataRef h = datarefTable.handles[index];
    if (h == nullptr) return fallback;
    const XPLMDataTypeID t = datarefTable.types[index];
    if (UsesOwnRead(t, xplmType_Int)) return static_cast<float>(XPLMGetDatai(h));
    if (t & xplmType_Float) return XPLMGetDataf(h);
    if (t & xplmType_Double) return static_cast<float>(XPLMGetDatad(h));
    if (t & xplmType_IntArray) {
        int v = 0;
        XPLMGetDatavi(h, &v, 0, 1);
        return static_cast<float>(v);
    }
    if (t & xplmType_FloatArray) {
        float v = 0.0f;
        XPLMGetDatavf(h, &v, 0, 1);
        return v;
    }
    return fallback;
}

// values holds count zeros on entry; elements the host does not write stay 0.
void ReadFloats(int index, float* values, int count) {
    const XPLMDataRef h = datarefTable.handles[index];
    if (h == nullptr) return;
    const XPLMDataTypeID t = datarefTable.types[index];
    if (UsesOwnRead(t, xplmType_FloatArray)) {
        XPLMGetDatavf(h, values, 0, count);
    } else if (t & xplmType_Float) {
        values[0] = XPLMGetDataf(h);
    } else if (t & xplmType_Int) {
        values[0] = static_cast<float>(XPLMGetDatai(h));
    }
}

void ReadInts(int index, int* values, int count) {
    const XPLMDataRef h = datarefTable.handles[index];
    if (h == nullptr) return;
    const XPLMDataTypeID t = datarefTable.types[index];
    if (UsesOwnRead(t, xplmType_IntArray)) {
        XPLMGetDatavi(h, values, 0, count);
    } else if (t & xplmType_Int) {
        values[0] = XPLMGetDatai(h);
    } else if (t & xplmType_Float) {
        values[0] = TruncateToInt(static_cast<double>(XPLMGetDataf(h)));
    }
}

void ReadText(int index, std::string& text) {
    const XPLMDataRef h = datarefTable.handles[index];
    if (h == nullptr || !UsesOwnRead(datarefTable.types[index], xplmType_Data)) {
        text.clear();
        return;
    }
    ReadDatarefString(h, kDatarefRows[index].count, text);
}

constexpr float kKnotsPerMetreSecond = 1.94384f;
constexpr float kFeetPerMetre = 3.28084f;

}  // namespace

void SampleTelemetry(TelemetrySample& s) {
    ReadText(kAcfIcao, s.aircraft_icao);
    ReadText(kAcfTailnum, s.aircraft_tail);
    ReadText(kAcfDescrip, s.aircraft_title);
    ReadText(kAcfAuthor, s.aircraft_author);
    ReadText(kAcfLiveryPath, s.livery_path);
    // Assigned into the title's own storage, which keeps its capacity from
    // tick to tick (the description's read grows it to 260 bytes): once
    // warm, neither fallback allocates.
    if (s.aircraft_title.empty()) {
        if (s.aircraft_icao.empty()) {
            s.aircraft_title.assign("Unknown", 7);
        } else {
            s.aircraft_title.assign(s.aircraft_icao);
        }
    }

    s.lat = ReadDoubleNarrowed(kLatitude);
    s.lon = ReadDoubleNarrowed(kLongitude);
    const float elevation = ReadDoubleNarrowed(kElevation);
    const float heightAboveGround = ReadFloat(kYAgl, 0.0f);
    s.heading = ReadFloat(kPsi, 0.0f);
    s.track_deg = ReadFloat(kHpath, 0.0f);
    s.ias_kts = ReadFloat(kIndicatedAirspeed, 0.0f);
    const float trueAirspeed = ReadFloat(kTrueAirspeed, 0.0f);
    const float groundSpeed = ReadFloat(kGroundspeed, 0.0f);
    s.mach = ReadFloat(kMachno, 0.0f);
    const float verticalSpeed = ReadFloat(kVhIndFpm, 0.0f);
    s.pitch_deg = ReadFloat(kTheta, 0.0f);
    s.roll_deg = ReadFloat(kPhi, 0.0f);
    s.on_ground = ReadInt(kOnGroundAny, 0) != 0;
    int running[8] = {};
    ReadInts(kEngnRunning, running, 8);
    s.sim_paused = ReadInt(kPaused, 0) != 0;
    s.sim_rate = ReadIntAsFloat(kSimSpeed, 1.0f);
    float gear[10] = {};
    ReadFloats(kGearDeployRatio, gear, 10);
    const float flaps = ReadFloat(kFlapHandleDeployRatio, 0.0f);
    const float speedBrakes = ReadFloat(kSpeedbrakeRatio, 0.0f);
    const float parkBrake = ReadFloat(kParkbrake, 0.0f);
    float n1[8] = {};
    ReadFloats(kN1Percent, n1, 8);
    float fuelFlow[8] = {};
    ReadFloats(kFuelFlowKgSec, fuelFlow, 8);
    s.gross_weight_kg = ReadFloat(kMTotal, 0.0f);
    s.fuel_weight_kg = ReadFloat(kMFuelTotal, 0.0f);
    // X-Plane's m_fixed is the payload (passengers, crew, cargo).
    s.payload_kg = ReadFloat(kMFixed, 0.0f);
    // The handle with its reverse range: -1 full reverse .. 0 idle .. 1 full
    // forward. throttle_ratio would never show reverse: it runs 0 to 1.
    float throttle[8] = {};
    ReadFloats(kThrottleJetRevRatio, throttle, 8);
    // The 8.33 kHz radios hold kHz (118005 is 118.005 MHz), which the older
    // 10 kHz datarefs cannot: 118.005 would show as 118.000 there.
    s.com1_active_mhz = ReadIntAsFloat(kCom1Frequency833, 0.0f) / 1000.0f;
    s.com1_standby_mhz = ReadIntAsFloat(kCom1StandbyFrequency833, 0.0f) / 1000.0f;
    s.com2_active_mhz = ReadIntAsFloat(kCom2Frequency833, 0.0f) / 1000.0f;
    s.com2_standby_mhz = ReadIntAsFloat(kCom2StandbyFrequency833, 0.0f) / 1000.0f;
    s.transponder = ReadInt(kTransponderCode, 2000);
    // An int[20]: element 0 is the user's aircraft, the others AI aircraft.
    int planePath = 0;
    ReadInts(kOverridePlanepath, &planePath, 1);
    s.slew_mode = planePath != 0;

    // The mean is over the engines that turn (above 5 %), so an engine shut
    // down on a twin does not halve the figure. A not-a-number fails the test.
    float n1Sum = 0.0f;
    int n1Count = 0;
    for (float v : n1) {
        if (v > 5.0f) {
            n1Sum += v;
            ++n1Count;
        }
    }
    s.engine_n1_pct = n1Count > 0 ? n1Sum / static_cast<float>(n1Count) : 0.0f;
    s.engines_running = s.engine_n1_pct > 10.0f;
    for (int v : running) {
        if (v != 0) s.engines_running = true;
    }
    float flowSum = 0.0f;
    for (float v : fuelFlow) flowSum += v;
    s.fuel_flow_kgh = flowSum * 3600.0f;
    s.reverse_thrust = throttle[0] < -0.05f;

    // The empty weight is what the total leaves once payload and fuel are
    // taken away, so that the four weights of a message always add up.
    s.empty_weight_kg = s.gross_weight_kg - s.payload_kg - s.fuel_weight_kg;
    if (!(s.empty_weight_kg > 0.0f)) s.empty_weight_kg = 0.0f;

    // A parked aircraft's ground speed jitters around zero, and its vertical
    // speed means nothing; on the ground both are settled here.
    float groundKnots = groundSpeed * kKnotsPerMetreSecond;
    if (s.on_ground) {
        if (groundKnots < 2.0f) groundKnots = 0.0f;
        s.vs_fpm = 0.0f;
        s.speed_kts = groundKnots;
    } else {
        s.vs_fpm = verticalSpeed;
        s.speed_kts = s.ias_kts;
    }
    s.gs_kts = groundKnots;

    s.alt_ft = elevation * kFeetPerMetre;
    s.alt_agl_ft = heightAboveGround * kFeetPerMetre;
    s.tas_kts = trueAirspeed * kKnotsPerMetreSecond;

    s.gear_down = gear[0] > 0.5f;
    s.parking_brake = parkBrake > 0.5f;
    s.flaps_pct = flaps * 100.0f;
    s.spoilers_pct = speedBrakes * 100.0f;
}

TelemetrySample SampleTelemetry() {
    TelemetrySample s;
    SampleTelemetry(s);
    return s;
}

}  // namespace vantorra
