// The one record the server's threads share: its places, one per accepted
// connection, and what the host's thread may do with them.
//
// The rule the whole server is built around: the host's thread (the tick, and
// stop) never waits on anything a connection's thread holds. So there is no
// lock between them. Each place is a few atomic words:
//  - state, moved by its connection thread (Handshaking, registered, Ending)
//    and, from registered to Dropped, by the tick;
//  - tickInside, set by the tick while it looks at the place, so that its
//    connection thread, once it has moved the place to Ending, waits (it may;
//    the tick may not) until the tick is out before it clears or frees it;
//  - the writer token, which one side at a time holds while it sends, so
//    that frames never interleave: the tick only ever tries it, and when the
//    connection thread has it (sending a Pong) the tick leaves its frame in
//    the outbox, which the connection thread empties before it lets go;
//  - the outbox, a ring of frames shared by every client of the tick, with
//    one producer (the tick) and one consumer at a time (the token's holder).
//
// Ownership of sockets: an accepted socket's handle belongs to its connection
// thread, which is the only one to release it (NetClose), after the tick is
// out of the place. The tick may shut it down (NetShutdown) while inside, which
// ends the connection and wakes its reader. So a handle the tick finds in a
// registered place is always open.
#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>
#include <string>
#include <thread>

#include "server/net.h"
#include "server/stream_variant.h"

namespace vantorra {

// A message's frame, built once per tick and shared by every outbox it
// waits in, released by whichever thread lets go of it last. Not
// std::shared_ptr: its count consults a libc symbol of glibc 2.32, which the
// older systems the plugin loads on do not have.
class SharedFrame {
public:
    SharedFrame() = default;
    // The copy of bytes; may throw when memory is exhausted.
    static SharedFrame Make(const std::string& bytes);
    SharedFrame(const SharedFrame& other) noexcept : shared_(other.shared_) { Retain(); }
    SharedFrame& operator=(const SharedFrame& other) noexcept {
        if (this != &other) {
            Release();
            shared_ = other.shared_;
            Retain();
        }
        return *this;
    }
    ~SharedFrame() { Release(); }
    void reset() noexcept {
        Release();
        shared_ = nullptr;
    }
    explicit operator bool() const { return shared_ != nullptr; }
    const std::string* operator->() const { return &shared_->bytes; }

private:
    struct Shared {
        std::atomic<int> refs{1};
        std::string bytes;
    };
    void Retain() noexcept {
        if (shared_ != nullptr) shared_->refs.fetch_add(1, std::memory_order_relaxed);
    }
    void Release() noexcept {
        if (shared_ != nullptr && shared_->refs.fetch_sub(1, std::memory_order_acq_rel) == 1) delete shared_;
    }
    Shared* shared_ = nullptr;
};

// How many frames a client may have waiting beyond what its socket holds:
// more than StaleTime's worth at the tick's 2 Hz, so that the time, not the
// ring, is what drops a client that stopped reading.
constexpr std::size_t OutboxFrames = 32;
// How long a client may leave us with bytes its socket will not take. A
// client that reads is never more than a few milliseconds behind; one that
// has not emptied its socket for this long is frozen, gone without a word,
// or a program that never reads. It loses its place and what waits for it.
constexpr std::chrono::seconds StaleTime{10};

enum class PlaceState : int {
    Free,         // no connection (or its thread still to be joined)
    Handshaking,  // accepted, its request not answered yet
    Classic,      // registered, reading the classic stream
    Extended,     // registered, reading /extended
    Dropped,      // taken off the stream by the tick (stale, or its socket failed)
    Ending,       // its connection thread is finishing it
};

struct Place {
    std::atomic<int> state{static_cast<int>(PlaceState::Free)};
    std::atomic<SocketHandle> socket{kInvalidSocket};
    std::atomic<bool> tickInside{false};
    std::atomic<bool> writing{false};  // the writer token
    // The outbox: frames [head, tail) wait, the one at head maybe half sent.
    std::atomic<std::uint32_t> head{0};
    std::atomic<std::uint32_t> tail{0};
    SharedFrame outbox[OutboxFrames];
    // Set by the tick when the outbox was full: the client is stale.
    std::atomic<bool> outboxFull{false};

    // The token holder's alone.
    std::size_t frontSent = 0;      // bytes of the frame at head already sent
    std::uint8_t pong[2 + 125];     // the Pong to send next, whole
    std::size_t pongLength = 0;     // 0: none waiting
    std::size_t pongSent = 0;       // bytes of it already sent
    std::int64_t blockedSinceMs = 0;  // when the socket first held back our bytes; 0: it takes all
    // The same, for the connection thread to look at without the token: it
    // then waits for room as well, and sends on as soon as there is.
    std::atomic<bool> heldBack{false};

    // The connection thread's record: touched by the accept thread (start,
    // reap) and stop only.
    std::thread thread;
    std::chrono::steady_clock::time_point acceptedAt;
    std::atomic<bool> finished{false};  // its thread is about to end: join it
};

// What the host's log is told, counted by the connection threads (which may
// never call the host) and written by the tick or stop.
struct ServerEvents {
    std::atomic<unsigned> sentTooMuch{0};
    std::atomic<unsigned> notReading{0};
    // A connection past the bound ends in exactly one of these, counted by
    // the accept thread when it is known what the client was sent: the log
    // must not call "full (1013)" what never reached a client.
    std::atomic<unsigned> refusedFull{0};         // 101 and Close 1013 "full", whole
    std::atomic<unsigned> refusedUnavailable{0};  // the fixed 503, whole
    std::atomic<unsigned> refusedNotWebSocket{0}; // a plain HTTP request: 400 (426 for a wrong version), whole
    std::atomic<unsigned> closedUnanswered{0};    // nothing: the client left, or no answer fit
};

// How many registered clients read each stream.
struct ClientCounts {
    std::size_t classic = 0;
    std::size_t extended = 0;
};

struct ServerState {
    // Read by the accept thread for every wait and accept while the host's
    // thread starts and stops the server, so it is one atomic word.
    std::atomic<SocketHandle> listenSocket{kInvalidSocket};
    // True from a successful listen until stop begins; a handshake that ends
    // after it turned false gets Close 1001 instead of a place on the stream.
    std::atomic<bool> running{false};
    std::thread acceptThread;
    // The places, allocated while no thread of the server runs (start, or a
    // test's first AddClient) and kept for the library's life. Only places
    // below `used` were ever given out, so the tick looks at no more.
    std::unique_ptr<Place[]> places;
    std::size_t placeCount = 0;
    std::atomic<std::size_t> used{0};
    // The registered places of each stream, kept at every move into or out
    // of them, so that the tick's count is two loads however many places.
    std::atomic<std::size_t> classicClients{0};
    std::atomic<std::size_t> extendedClients{0};
    // Signalled once at stop: wakes the accept thread and every connection
    // thread at once, wherever they wait.
    NetWaker wake;
    ServerEvents events;
};

extern ServerState serverState;

// Makes room for count places when fewer exist. Only while no connection
// thread runs and no place is in use. False when memory ran out.
bool ReservePlaces(std::size_t count) noexcept;

// A place's moves onto and off the stream, with the counts kept. Leaving
// tells whether the place was on it (the tick may have dropped it already).
void EnterStream(Place& p, StreamVariant stream);
bool LeaveStream(Place& p, PlaceState to);
// Registered to Dropped, unless its connection thread is ending it already.
bool TakeOffStream(Place& p);
// Lowers `used` past the free places at its end, so that the tick looks at
// no more places than are in use.
void ShrinkUsed();

// Milliseconds of the steady clock: the one time base of budgets and deadlines.
std::int64_t NowMs();

// The writer token: the tick only tries it, a connection thread waits for it
// (the tick holds it for a few non-blocking sends at most).
bool TryTakeWriter(Place& p);
void TakeWriter(Place& p);
void ReleaseWriter(Place& p);

enum class FlushResult { Done, Blocked, Failed };

// With the token held: sends what waits (a frame half sent first, then the
// Pong, then the outbox in order), without waiting, until the socket takes no
// more. Keeps blockedSinceMs: set when bytes stay behind, cleared when none do.
FlushResult Flush(Place& p, std::int64_t nowMs);

// True when the outbox holds nothing, read by its consumer.
bool OutboxEmpty(const Place& p);

// With the token held and the tick out of the place for good (Ending):
// drops every waiting frame and the Pong, for the place's next connection.
void ClearPlace(Place& p);

// For tests and benchmarks that play the server without its threads: gives a
// place to a socket whose handshake has been answered, unless the server is
// stopping. True when added.
bool AddClient(SocketHandle s, StreamVariant stream = StreamVariant::Classic);

// The number of registered sockets; stale once it has returned.
std::size_t CountClients();
// The same, by stream, one look at each place: the tick builds only the
// messages someone will read.
ClientCounts CountClientsByStream();

// For tests: the places taken (handshaking, registered or ending, their
// threads not joined yet).
std::size_t CountPlacesInUse();

// For tests and benchmarks: the registered sockets, in the order of their places.
std::size_t RegisteredSockets(SocketHandle* out, std::size_t max);

// For tests that play the server without its threads: sends every place
// that has no connection thread a Close with 1001, shuts it down and frees
// it. Places that have a thread are left to it.
void CloseAllClients();

}  // namespace vantorra
