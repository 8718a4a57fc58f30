// The one record the server's threads share, and its client registry.
//
// Ownership of sockets, the rule every thread keeps:
//  - an accepted socket's handle belongs to its connection thread, which is
//    the only one to release it (NetClose), once, after its reads have ended;
//  - whoever takes a socket out of clientSockets shuts it down (NetShutdown),
//    which ends its connection and wakes its reader, and never releases it.
// So a handle found in clientSockets is always open, and no thread can ever
// act on a number that the system has meanwhile given to a newer socket.
#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <list>
#include <mutex>
#include <thread>
#include <vector>

#include "server/net.h"
#include "server/stream_variant.h"

namespace vantorra {

// One accepted connection, from its accept to the join of its thread.
struct ClientConnection {
    SocketHandle socket = kInvalidSocket;  // set before the thread starts, then fixed
    std::chrono::steady_clock::time_point acceptedAt;  // likewise
    std::thread thread;                    // touched by the accept thread and stop only
    bool finished = false;                 // under clientLock: the thread is about to end
};

// A socket whose handshake has been answered, and the stream it asked for.
struct RegisteredClient {
    SocketHandle socket = kInvalidSocket;
    StreamVariant stream = StreamVariant::Classic;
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
    // True from a successful listen until stop begins. Loaded without a
    // lock; StopServer's store is ordered before its CloseAllClients, which
    // is what lets AddClient refuse every socket that stop would miss.
    std::atomic<bool> running{false};
    std::thread acceptThread;
    // The registered sockets with their streams, in registration order.
    // Under clientLock.
    std::vector<RegisteredClient> clientSockets;
    // How many of them asked for the extended stream, kept with the list so
    // that the tick's count stays one read however many are registered.
    // Under clientLock.
    std::size_t extendedClients = 0;
    // The system's only lock. Guards clientSockets, connections and every
    // send on a registered socket, so replies never land inside a broadcast
    // frame. Nobody holds it while joining, waiting or calling the host.
    std::mutex clientLock;
    // Every accepted connection, registered or still in its handshake, so
    // that stop can end and join them all. Under clientLock; a list so that
    // each thread's record stays where it is while others come and go.
    std::list<ClientConnection> connections;
    // Signalled once at stop: wakes the accept thread and every connection
    // thread at once, wherever they wait.
    NetWaker wake;
};

extern ServerState serverState;

// Registers a socket whose handshake has been answered, unless the server is
// stopping: checked under the lock, so that a handshake ending during stop
// can never leave a socket registered after CloseAllClients. True when added.
bool AddClient(SocketHandle s, StreamVariant stream = StreamVariant::Classic);

// Removes every entry equal to s, keeping the others in order; true when
// there was one. The caller holds clientLock. Shuts nothing down.
bool RemoveClient(SocketHandle s);

// The number of registered sockets; stale once it has returned.
std::size_t CountClients();
// The same, by stream, in one hold of the lock: the tick builds only the
// messages someone will read.
ClientCounts CountClientsByStream();

// True when s is registered. The caller holds clientLock.
bool IsRegistered(SocketHandle s);

// At stop: sends every registered socket a Close with 1001 (going away), so
// that its client can tell the simulator's end from a broken link, then shuts
// it down, in order, and empties the list. The Close goes out whole or not
// at all and never waits: a client that stopped reading just sees the end.
// Their connection threads, woken, release the handles.
void CloseAllClients();

}  // namespace vantorra
