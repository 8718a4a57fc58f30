// The extended message: the classic message's 40 members, byte for byte as
// EncodeTelemetryJson writes them, then five members of the latest touchdown.
// A separate function, so that the classic stream cannot change by a slip
// made for the extended one.
#pragma once
#include <string>

#include "telemetry/sample.h"
#include "telemetry/touchdown.h"

namespace vantorra {

// Writes the message into out, replacing what it held (its capacity is kept):
// the classic members, then "touchdown_count" (an integer), "touchdown_fpm"
// (1 decimal), "touchdown_g" (2), "touchdown_ias_kts" (1) and
// "touchdown_pitch_deg" (2). Before the first touchdown the count is 0 and the
// four values are null.
void EncodeExtendedTelemetryJson(const TelemetrySample& sample, const TouchdownRecord& touchdown,
                                 std::string& out);

// Turns a classic message text, as EncodeTelemetryJson wrote it, into the
// extended one: a tick that serves both streams encodes the sample once.
void AppendTouchdownMembers(const TouchdownRecord& touchdown, std::string& message);
std::string EncodeExtendedTelemetryJson(const TelemetrySample& sample, const TouchdownRecord& touchdown);

}  // namespace vantorra
