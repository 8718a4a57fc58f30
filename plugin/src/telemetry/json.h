#pragma once
#include <string>
#include <string_view>

#include "telemetry/sample.h"

namespace vantorra {

// Writes the message text into out, replacing what it held (its capacity is kept).
void EncodeTelemetryJson(const TelemetrySample& sample, std::string& out);
std::string EncodeTelemetryJson(const TelemetrySample& sample);

}  // namespace vantorra
