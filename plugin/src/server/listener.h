// Bringing the server up and down: the listening socket, the accept thread
// and the end of every connection at stop.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>

namespace vantorra {

struct ServerState;
struct NetError;

constexpr const char* ServerAddress = "127.0.0.1";  // loopback only: local clients only
constexpr std::uint16_t ServerPort = 49100;
constexpr int ListenBacklog = 4;
// The longest single wait of the accept thread. Stop does not wait it out
// (the waker ends it); it only bounds how long a finished connection's
// thread waits to be joined while no one connects.
constexpr std::chrono::milliseconds AcceptWaitTimeout{1000};
// The most connections accepted at once, handshaking and registered together.
// Each costs a thread (with its stack's address space) and a descriptor in
// the simulator's process, where descriptors are scarce (a macOS application
// starts with 256) and the simulator needs them for its own files. A pilot
// runs a handful of clients (the ACARS client, a monitor page, a tool or
// two); 64 leaves room for reconnect loops that overlap their old sessions,
// yet keeps a port scanner or a leaky client from growing the process. One
// past it gets no thread: the accept thread answers its handshake itself and
// closes it at once with 1013 (try again later, "full"), so that the monitor
// page can say the plugin is full rather than missing.
constexpr std::size_t MaxConnections = 64;
// How many such answers the accept thread has under way at once (each holds
// a descriptor and a request's buffer for at most FullAnswerTime). One more
// past the bound, and one whose request is not whole in its time, gets a
// fixed "503 Service Unavailable" with Retry-After in a single send and is
// closed at once: it holds nothing, yet a client learns why.
constexpr std::size_t FullAnswers = 8;
// How long a connection past the bound has for its request, our answer and
// the read-out of what it still sends. Real clients send the request at once.
constexpr std::chrono::milliseconds FullAnswerTime{2000};
// How much of what such a connection sends after our answer is read out: a
// client that behaves sends at most its Close, a few bytes; one that goes on
// sending would keep the accept thread reading for the whole time.
constexpr std::size_t FullReadOutBytes = 4096;

// Listens on 127.0.0.1:49100 and starts the accept thread. False when that
// failed, with nothing left open or running, and the reason in *why (when
// given) for the host's log. Never throws.
bool StartServer(NetError* why = nullptr);

// Ends the accept thread and every connection thread, registered or still
// in its handshake, closes every socket and returns when all of that is
// done. Harmless without a start or after a failed one. Never throws.
void StopServer();

// The accept thread's body.
void AcceptLoop(ServerState* state);

// For tests: StartServer on another port (0: the system picks one), and the
// port the server listens on (0 when it does not).
bool StartServerOnPort(std::uint16_t port, NetError* why = nullptr);
std::uint16_t ListeningPort();

// For tests: the next count thread starts fail as they would for lack of
// system resources.
void FailThreadStartsForTesting(int count);

// For tests: the time the connections' last sends have at stop
// (StopSendTime). 0 restores StopSendTime.
void SetStopSendTimeForTesting(std::chrono::milliseconds time);

// For benchmarks that measure more clients than MaxConnections (broadcast
// and memory at 1000 clients): the bound of later accepts. 0 restores
// MaxConnections. Never called by the plugin itself.
void SetConnectionLimitForTesting(std::size_t limit);

}  // namespace vantorra
