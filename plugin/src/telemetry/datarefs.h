#pragma once
#include <cstdint>
#include <string>

#include "xplm.h"

namespace vantorra {

constexpr int kDatarefCount = 38;

// Rows of the table, in the order they are bound.
enum DatarefIndex : int {
    kAcfIcao, kAcfTailnum, kAcfDescrip, kAcfAuthor, kAcfLiveryPath,
    kLatitude, kLongitude, kElevation,
    kYAgl, kPsi, kHpath, kIndicatedAirspeed, kTrueAirspeed, kGroundspeed,
    kMachno, kVhIndFpm, kTheta, kPhi,
    kOnGroundAny, kEngnRunning, kPaused, kSimSpeed, kGearDeployRatio,
    kFlapHandleDeployRatio, kSpeedbrakeRatio, kParkbrake, kN1Percent, kFuelFlowKgSec,
    kMTotal, kMFuelTotal, kMFixed, kThrottleJetRevRatio,
    kCom1Frequency833, kCom1StandbyFrequency833, kCom2Frequency833, kCom2StandbyFrequency833,
    kTransponderCode, kOverridePlanepath,
};

// The host read each row is meant for: the kind X-Plane 11.33 to 12.1.0
// declare for the path. The host converts nothing, so when a host declares a
// different kind, the sampler picks one it does declare.
enum class DatarefRead { Bytes, Double, Float, Int, FloatArray, IntArray };

struct DatarefRow {
    const char* path;
    DatarefRead read;
    int count;  // bytes at most for Bytes, elements read for arrays, else 1
};

extern const DatarefRow kDatarefRows[kDatarefCount];

// The host's handles of the datarefs the telemetry reads, bound once per start.
struct DatarefTable {
    XPLMDataRef handles[kDatarefCount] = {};
    XPLMDataTypeID types[kDatarefCount] = {};  // what the host declares for each handle
};

extern DatarefTable datarefTable;

// Finds every path of kDatarefRows and asks the host once for each found
// handle's types. A path the host lacks keeps a null handle and types 0; that
// is no error and is not logged. Called from XPluginStart, host thread only.
void BindDatarefs();

// The host's byte data of handle from offset 0, cut at the first zero byte,
// at the count the host reports and at maximum bytes. Empty for a null handle
// (the host is not called) or when the host reports no bytes. One host read.
// The host writes straight into text, so once text has held maximum bytes
// (a sample reused from tick to tick) the read allocates nothing.
void ReadDatarefString(XPLMDataRef handle, std::int32_t maximum, std::string& text);
std::string ReadDatarefString(XPLMDataRef handle, std::int32_t maximum);

}  // namespace vantorra
