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
    kMachNumber, kVhIndFpm, kTheta, kPhi,
    kOnGroundAny, kEngnRunning, kPaused, kSimSpeed, kGearDeployRatio,
    kFlapDeployRatio, kSpoilerRatio, kParkbrake, kN1Percent, kFuelFlowKgSec,
    kMTotal, kMFuelTotal, kMFixed, kThrottleRatio,
    kCom1Freq, kCom1StdbyFreq, kCom2Freq, kCom2StdbyFreq,
    kTransponderCode, kOverridePlanepath,
};

// The host read each row is meant for. The host converts nothing, so when it
// declares a different kind for a path, the sampler picks one it does declare.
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

// The host's byte data of handle from offset 0, cut at the first zero byte
// and at maximum bytes. Empty for a null handle (the host is not called) or
// when the host reports no bytes. One host read.
std::string ReadDatarefString(XPLMDataRef handle, std::int32_t maximum);

}  // namespace vantorra
