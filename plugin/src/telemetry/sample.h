#pragma once
#include <cstdint>
#include <string>

namespace vantorra {

struct TelemetrySample {
    // TODO(telemetry): the 40 fields in message order.
};

TelemetrySample SampleTelemetry();

}  // namespace vantorra
