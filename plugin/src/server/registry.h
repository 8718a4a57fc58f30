// The one record the server's threads share: its places, one per accepted
// connection, and what the host's thread may do with them.
//
// The rule the whole server is built around: the host's thread (the tick, and
// stop) never waits on anything a connection's thread holds. So there is no
// lock between them. Each place is a few atomic words:
//  - state, moved as the table below says;
//  - tickInside, set by the tick while it looks at the place, so that its
//    connection thread, once it has moved the place to Ending, waits (it may;
//    the tick may not) until the tick is out before it clears or frees it;
//  - the writer token, which one side at a time holds while it uses the
//    socket, so that frames never interleave and the tick never sends on a
//    socket its thread is reading: the tick only ever tries it, and when the
//    connection thread has it (reading, or sending a Pong) the tick leaves
//    its frame in the outbox, which the connection thread empties as soon
//    as it lets go;
//  - the outbox, a ring of frames shared by every client of the tick, with
//    one producer (the tick) and one consumer at a time (the token's holder);
//    its frames are copies from the tick's pool (PooledFrame), whose memory
//    only the tick allocates and frees.
//
// The place's states and every move between them (no other move happens):
//
//   from                 to                   by                  when, how
//   Free                 Handshaking          accept thread       HandOff claims it (compare-exchange), then
//                                                                 starts its thread; AddClient in tests
//   Handshaking          Free                 accept thread       no thread could be started (store)
//   Handshaking          Classic, Extended    connection thread   the 101 went out (EnterStream, store);
//                                                                 AddClient in tests, at once
//   Handshaking          Ending               connection thread   the request was refused, cut or late
//                                                                 (LeaveStream, exchange)
//   Classic, Extended    Dropped              the tick            stale, outbox full or a send failed, with
//                                                                 the token held (TakeOffStream, compare-exchange)
//   Classic, Extended    Ending               connection thread   the client's Close, a broken rule, stop, or
//                                                                 the connection's end (LeaveStream, exchange)
//   Dropped              Ending               connection thread   its read found the tick's shutdown (LeaveStream)
//   Ending               Free                 accept thread, stop after joining its thread (ReapFinished,
//                                                                 StopServer: store)
//   any but Free         Free                 the host's thread   CloseAllClients, on places with no thread (tests)
//
// The tick looks only at Classic and Extended places, and touches no other.
// A connection thread moves its place to Ending again at its very end: that
// is no move. The orders, written on every operation:
//  - state: sequentially consistent, every move and every look that decides:
//    the move to Ending and the thread's look at tickInside after it, against
//    the tick's store of tickInside and its look at the state after it
//    (whichever comes first, the other sees it). tickInside's clearing is a
//    release, so that the thread that finds it clear sees all the tick did.
//  - the writer token and the outbox's tail: sequentially consistent, for the
//    same reason between the tick's push and second try and the holder's
//    letting go and look at the tail. The head: release by the consumer,
//    acquire by the producer, so that a slot comes back only once let go.
//  - a pooled copy's holds: each holder's letting go is a release and the
//    tick's look that finds none left an acquire, before it writes the copy.
//  - the socket's handle: relaxed, published by the state's move or the
//    thread's start; heldBack, outboxFull, notTaking and the counts: relaxed, being
//    numbers and hints that order no other memory.
//
// The tick's only waits left inside a send are the kernel's own: the
// socket's spinlock while a packet for it is processed on another core (a
// few microseconds), never the socket's sleeping lock, which a thread in
// recv or send holds and which only the token's holder can take.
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

// A copy of a message's frame for the outboxes, one of the pool's: made by
// the tick once per message for every client that needs it, held by each
// outbox slot it waits in. The tick alone writes the bytes and alone
// allocates or frees their memory: a connection thread that is done with a
// copy only counts its hold off. So no frame's memory is freed on another
// thread than the one that took it from glibc, whose arena lock the tick
// would otherwise meet when a connection thread frees into its arena, or
// it into a connection thread's.
struct PooledFrame {
    // The outbox slots and the tick's own handles that hold it; 0: free,
    // the tick's to reuse.
    std::atomic<std::uint32_t> holds{0};
    std::string bytes;
};

// A hold on a pooled frame. Not std::shared_ptr: its count consults a libc
// symbol of glibc 2.32, which the older systems the plugin loads on do not
// have; and a last holder here never frees.
class SharedFrame {
public:
    SharedFrame() = default;
    // From the pool, the tick's thread only: a free copy, its bytes set.
    // Empty when the pool has none free or, growing a copy's storage, memory
    // ran out (see FramePoolSize for why the first cannot happen).
    static SharedFrame Make(const std::string& bytes) noexcept;
    SharedFrame(const SharedFrame& other) noexcept : frame_(other.frame_) { Retain(); }
    SharedFrame& operator=(const SharedFrame& other) noexcept {
        if (this != &other) {
            Release();
            frame_ = other.frame_;
            Retain();
        }
        return *this;
    }
    ~SharedFrame() { Release(); }
    void reset() noexcept {
        Release();
        frame_ = nullptr;
    }
    explicit operator bool() const { return frame_ != nullptr; }
    const std::string* operator->() const { return &frame_->bytes; }

private:
    // A copy of a handle: the handle copied holds it already, so no order
    // is needed (the tick hands its copies to the outboxes by the tail's store).
    void Retain() noexcept {
        if (frame_ != nullptr) frame_->holds.fetch_add(1, std::memory_order_relaxed);
    }
    // Release: this holder's reads of the bytes come before the tick's
    // acquire load that finds the count at 0 and writes them anew.
    void Release() noexcept {
        if (frame_ != nullptr) frame_->holds.fetch_sub(1, std::memory_order_release);
    }
    PooledFrame* frame_ = nullptr;
};

// How many frames a client may have waiting beyond what its socket holds:
// more than StaleTime's worth at the tick's 2 Hz, so that the time, not the
// ring, is what drops a client that stopped reading.
constexpr std::size_t OutboxFrames = 32;
// How long a client may leave us with bytes its socket will not take. A
// client that reads is never more than a few milliseconds behind; one that
// has not emptied its socket for this long is frozen, gone without a word,
// or a program that never reads. It loses its place and what waits for it.
// Counted from the first send our socket did not take whole, which comes
// only once the client's receive buffer and then ours are full: minutes for
// a client with the system's default buffers. Where the system tells how
// far the client's program has read (NetPeerReadingOf), it is also counted
// from the first look that finds our bytes unread and none read since
// (ReadingWatch in connection.cpp), whichever ends first.
constexpr std::chrono::seconds StaleTime{10};
// The pool's copies for a number of places: one per outbox slot, and the
// tick's own two (a message of each stream while it broadcasts). A copy is
// held by at least one slot or by the tick, so the pool never runs out: the
// tick always finds a copy for a frame a client must keep. Its memory is the
// places' array's and, per place, OutboxFrames copies as large as the
// largest message each held (about 1.5 KB for /extended: 48 KiB a place at
// most, and only when every client is behind on a message of its own; in
// use the places share the copies of the few messages they wait for, and a
// client that reads needs none). Once grown, a copy keeps its storage, so a
// steady tick allocates nothing.
constexpr std::size_t FramePoolSize(std::size_t places) { return places * OutboxFrames + 2; }

enum class PlaceState : int {
    Free,         // no connection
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
    // Set by the connection thread, with the token held, when the client's
    // program has read none of our bytes for StaleTime (see ReadingWatch in
    // connection.cpp): the tick drops it as stale.
    std::atomic<bool> notTaking{false};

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
    // The frames' pool, FramePoolSize(placeCount) copies, made with the
    // places; declared first, so that it outlives the slots that hold its copies.
    std::unique_ptr<PooledFrame[]> frames;
    std::size_t frameCount = 0;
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
    // When the connections' last sends at stop must be done by (NowMs), set
    // before running turns false, so that a thread that sees false sees it.
    std::atomic<std::int64_t> stopDeadlineMs{0};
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

// Sends the rest of bytes[0, len) from *sent on, without waiting; Done once
// all went.
FlushResult SendRest(SocketHandle s, const std::uint8_t* bytes, std::size_t len, std::size_t* sent);

// With the token held: sends what waits (a frame half sent first, then the
// Pong, then the outbox in order), without waiting, until the socket takes no
// more. Keeps blockedSinceMs: set when bytes stay behind, cleared when none do.
FlushResult Flush(Place& p, std::int64_t nowMs);

// True when the outbox holds nothing, read by its consumer.
bool OutboxEmpty(const Place& p);

// With the token held and the tick out of the place for good (Ending):
// drops every waiting frame and the Pong, for the place's next connection.
void ClearPlace(Place& p);

// The same, but a frame or a Pong half sent stays, so that what the client
// has of it can still be made whole before our last Close.
void DropUnbegun(Place& p);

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
