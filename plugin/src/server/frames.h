// Server-to-client frames: the telemetry text frame, our Close, and the
// broadcast.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace vantorra {

// One unmasked, unfragmented text frame (0x81, a 7-, 16- or 64-bit length,
// the bytes unchanged) written into frame, whose storage is reused.
void EncodeTextFrame(std::string_view text, std::string& frame);
std::string EncodeTextFrame(std::string_view text);

// The longest Close of ours: a code and a reason of a few words.
constexpr std::size_t MaxCloseFrame = 2 + 2 + 32;
// A Close with code (none when 0) and reason (cut to fit) written into out;
// its length.
std::size_t EncodeCloseFrame(std::uint16_t code, std::string_view reason,
                             std::uint8_t (&out)[MaxCloseFrame]);

// Sends the text as one frame to every registered client, in the order of
// their places. Never waits and never throws (a failure costs this message):
// a client whose socket takes the frame at once has it; one whose socket
// holds back, or whose connection thread is reading or sending a Pong right
// then, finds it in its outbox, sent on by whichever side next holds its
// writer token. Without memory for the frame's copy, which it makes before
// it sends to anyone, nobody of that stream gets the message. A
// client that has held our bytes back for StaleTime, or whose outbox is full,
// is sent Close 1008 when that fits and dropped; one whose socket failed is
// dropped. Host thread only.
void Broadcast(std::string_view text);

// The same with one text per stream: each registered client is sent the text
// of the stream it asked for. A text that is absent was not built this tick
// (nobody read that stream when the tick counted), and its clients get nothing.
void Broadcast(std::optional<std::string_view> classic, std::optional<std::string_view> extended);

}  // namespace vantorra
