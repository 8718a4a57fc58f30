// The extended message: the classic message's 40 members, byte for byte as
// EncodeTelemetryJson writes them, then the fourteen members of the landing.
// A separate function, so that the classic stream cannot change by a slip
// made for the extended one.
#pragma once
#include <string>

#include "telemetry/sample.h"
#include "telemetry/touchdown.h"

namespace vantorra {

// Writes the message into out, replacing what it held (its capacity is kept):
// the classic members, then touchdown_count (an integer), _fpm (1 decimal),
// _g (2), _ias_kts (1), _gs_kts (1), _pitch_deg (2), _roll_deg (2),
// _crab_deg (2), _heading (2), _lat (6), _lon (6), _bounces (an integer),
// _zulu_sec (1) and _settled (a boolean). Before the flight's first landing
// the count is 0 and the thirteen others are null.
void EncodeExtendedTelemetryJson(const TelemetrySample& sample, const TouchdownRecord& touchdown,
                                 std::string& out);

// Turns a classic message text, as EncodeTelemetryJson wrote it, into the
// extended one: a tick that serves both streams encodes the sample once.
void AppendTouchdownMembers(const TouchdownRecord& touchdown, std::string& message);
std::string EncodeExtendedTelemetryJson(const TelemetrySample& sample, const TouchdownRecord& touchdown);

// "plugin_version" (a string, version.h) in front of message's closing
// brace: the extended stream's last member, so that a client knows which
// plugin's members and rules it reads without a request of its own.
void AppendPluginVersionMember(std::string& message);

}  // namespace vantorra
