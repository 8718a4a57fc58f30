#pragma once
#include <cstdint>
#include <string>
#include <string_view>

#include "telemetry/sample.h"

namespace vantorra {

// Writes the message text into out, replacing what it held (its capacity is kept).
void EncodeTelemetryJson(const TelemetrySample& sample, std::string& out);
std::string EncodeTelemetryJson(const TelemetrySample& sample);

// Appends value as a member's number with `decimals` decimals (at most 4),
// or null when it is not finite: every number of a message is written so.
void AppendFixed(std::string& out, float value, int decimals);
// The same for a double, with all its digits: a coordinate or a distance on
// a runway, which a float holds only to metres. Null when not finite.
void AppendFixedDouble(std::string& out, double value, int decimals);
// Appends value as a member's integer: the one integer writer of both streams.
void AppendInteger(std::string& out, std::int32_t value);

}  // namespace vantorra
