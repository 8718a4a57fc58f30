#pragma once
#include <cstdint>
#include <string>

#include "xplm.h"

namespace vantorra {

constexpr int kDatarefCount = 38;

// The host's handles of the datarefs the telemetry reads, bound once per start.
struct DatarefTable {
    XPLMDataRef handles[kDatarefCount] = {};
    XPLMDataTypeID types[kDatarefCount] = {};  // what the host declares for each handle
};

extern DatarefTable datarefTable;

void BindDatarefs();
std::string ReadDatarefString(XPLMDataRef handle, std::int32_t maximum);

}  // namespace vantorra
