// One accepted connection: its handshake, its registration and the reading
// of the client's frames until it ends.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>

#include "server/net.h"
#include "server/utf8.h"

namespace vantorra {

struct ServerState;
struct Place;

// How long after its accept a connection may take to finish its request.
// Real clients send it whole at once, in the first milliseconds; a
// connection still without one after this long is a port scanner, a stuck
// client or an attack, and holds one of the MaxConnections places and a
// thread. Closed then, without an answer.
constexpr std::chrono::milliseconds HandshakeTimeout{5000};

// What a registered client may make its connection thread read: a bucket
// that fills at ReadBudgetBytes a second up to ReadBurstBytes, full at the
// handshake, and that every byte read empties by one. A client of a
// read-only stream sends a Ping every few seconds and a Close: a few hundred
// bytes. One that reads past an empty bucket (a flood of Pings or data, a
// runaway loop) costs the simulator's process CPU for nothing and is closed
// with 1008. So in any t seconds at most ReadBurstBytes + ReadBudgetBytes * t
// pass: 64 KiB at once, 128 KiB in any second, never the two seconds' worth
// that a window restarting each second lets through across its edge.
constexpr std::size_t ReadBudgetBytes = 64 * 1024;
constexpr std::size_t ReadBurstBytes = 64 * 1024;
// Pongs at most this often, with bursts of PongBurst: keepalives (one every
// few seconds; even a chatty library's several a second) are all answered at
// once and in order; a flood's Pings share a few answers, the latest Ping's
// payload each time (RFC 6455 5.5.3), so that they cost the writer token, and
// so the tick, next to nothing.
constexpr int PongsPerSecond = 20;
constexpr int PongBurst = 10;
// After our Close for a broken rule, how long the client's last bytes are
// read out before the socket is released (stop cuts it short).
constexpr std::chrono::milliseconds ViolationReadOutTime{2000};
// How long our Close may wait for the client's socket to take the messages
// ahead of it (stop cuts it short): a client that reads gets its answer also
// when its socket was full for a moment, as on a busy machine, whose kernel
// delivers loopback bytes late; one that does not read just sees the end.
constexpr std::chrono::milliseconds CloseAnswerTime{1000};
// At stop, how long a client's socket has to take the rest of a frame half
// sent to it and then our Close 1001 (see FinishAtStop in connection.cpp),
// counted from the start of stop and shared by every connection, whose
// threads wait for it side by side: the most a client that is behind on
// reading adds to XPluginStop, whose target is 50 ms with StopCloseGraceMs.
// A client that reads takes both at once; one that makes no room within
// this sees the end of the connection after what its socket held.
constexpr std::chrono::milliseconds StopSendTime{20};
// At stop, how long a connection's end may wait for its client to answer our
// Close 1001 and close (Windows only, see NetCloseAtStop): on loopback a
// client that reads answers within a millisecond, and stop joins every
// connection's thread, so this is the most it adds to XPluginStop.
constexpr int StopCloseGraceMs = 20;

enum class ClientFrameEvent {
    None,       // all bytes taken; nothing to answer yet
    Ping,       // a whole Ping: answer with a Pong of the same payload
    Close,      // a whole Close: answer with a Close of closeCode, then end
    Violation,  // the client broke a rule: answer with a Close of closeCode, then end
};

// The codes a Close of ours carries (RFC 6455 7.4.1).
constexpr std::uint16_t kCloseGoingAway = 1001;
constexpr std::uint16_t kCloseProtocolError = 1002;
constexpr std::uint16_t kCloseInvalidData = 1007;
constexpr std::uint16_t kClosePolicyViolation = 1008;
constexpr std::uint16_t kCloseTryAgainLater = 1013;

// True for the codes an endpoint may send in a Close: 1000 to 1003, 1007 to
// 1014 and 3000 to 4999. Not 1004 to 1006 and 1015 (reserved, or meant
// only to report a connection's end locally), nor anything below 1000.
bool CloseCodeMaySend(std::uint16_t code);

// Reads client-to-server frames from a byte stream fed in chunks of any
// size. Data frames are not kept: text is unmasked only to be checked as
// UTF-8 as it passes, across its fragments; binary is skipped unread. Only a
// control frame's payload (at most 125 bytes) is kept, unmasked, for the
// answer. Plain data, no allocation: zero-initialise it ({}) for a new
// connection.
struct ClientFrameReader {
    std::uint8_t header[14];      // the current frame's header, as far as it came
    std::size_t headerHave;       // bytes of it so far
    std::size_t headerNeed;       // its full size once known (2 until then)
    std::uint64_t payloadLeft;    // payload bytes still to come
    std::uint8_t mask[4];
    std::size_t maskIndex;        // payload bytes seen so far, modulo 4
    std::uint8_t opcode;
    bool finalFrame;              // the current frame's FIN bit
    bool inPayload;
    bool inMessage;               // a fragmented message awaits its continuation
    bool textMessage;             // the message under way is text
    Utf8Check text;               // where its UTF-8 stands, across fragments
    ClientFrameEvent ended;       // Close or Violation once one was reported
    std::uint16_t closeCode;      // Close or Violation: the code to answer with, 0 for none
    std::uint8_t control[125];    // Ping or Close: the unmasked payload
    std::size_t controlLength;
};

struct ClientFrameStep {
    std::size_t consumed;    // bytes of data taken
    ClientFrameEvent event;  // None only when all of data was taken
};

// Takes bytes from data until all are taken or a Ping, Close or violation
// completes; the caller acts on the event, then feeds the rest. After a
// Close or a violation the reader takes nothing more and repeats that event.
// The rules, each broken one answered with 1002 unless told otherwise: every
// frame masked, no reserved bit set, a known opcode, a control frame
// unfragmented with at most 125 bytes, a 64-bit length below 2^63; a
// continuation only inside a fragmented message and no new message inside
// one; a text message valid UTF-8 (1007, known at the byte that breaks it);
// a Close empty (answered empty), or a code that may be sent (echoed) and a
// reason in UTF-8 (1007).
ClientFrameStep FeedClientFrames(ClientFrameReader& reader, const std::uint8_t* data,
                                 std::size_t len);

// The body of a connection thread: reads the request until its deadline
// (the accept's time plus HandshakeTimeout), answers it, puts its place on
// the stream, then reads the client's frames within its read budget
// (ReadBudgetBytes, ReadBurstBytes), answers Pings and a Close, until the
// connection ends, the server stops (Close 1001) or the tick drops it. On
// return the place is off the stream and clean, and the socket released.
// Never throws.
void ServeConnection(ServerState* state, Place* place, SocketHandle socket,
                     std::chrono::steady_clock::time_point requestDeadline) noexcept;

}  // namespace vantorra
