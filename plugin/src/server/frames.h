// Server-to-client frames: the telemetry text frame and its broadcast.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace vantorra {

// One unmasked, unfragmented text frame (0x81, a 7-, 16- or 64-bit length,
// the bytes unchanged) written into frame, whose storage is reused.
void EncodeTextFrame(std::string_view text, std::string& frame);
std::string EncodeTextFrame(std::string_view text);

// Sends the text as one frame to every registered client, in registration
// order. A client whose socket does not take the whole frame at once (its
// buffer full, an error, a reset) is shut down and removed; the others are
// served. Never blocks and never throws (a failure costs this message). Host
// thread only; the caller must not hold clientLock.
void Broadcast(std::string_view text);

// The same with one text per stream: each registered client is sent the text
// of the stream it asked for. A text that is absent was not built this tick
// (nobody read that stream when the tick counted), and its clients get nothing.
void Broadcast(std::optional<std::string_view> classic, std::optional<std::string_view> extended);

}  // namespace vantorra
