// The sample of the known message: realistic texts, with a quotation mark and
// backslashes to escape, and every number the 32-bit float nearest to the
// value shown in the message.
#pragma once

#include <cstddef>

namespace vantorra {
struct TelemetrySample;
}

namespace testkit {

vantorra::TelemetrySample DemoSample();
// Its message, byte for byte.
extern const char kDemoMessage[];
// The length of its message.
constexpr std::size_t kDemoMessageBytes = 843;

}  // namespace testkit
