#include "server/registry.h"

#include <algorithm>
#include <cstdint>

namespace vantorra {

// Built when the library is loaded, before the host calls any entry point;
// nothing here can fail or allocate. At unload only the containers' storage
// is released: StopServer has joined every thread by then.
ServerState serverState;

bool AddClient(SocketHandle s) {
    std::lock_guard<std::mutex> lock(serverState.clientLock);
    if (!serverState.running.load()) return false;
    serverState.clientSockets.push_back(s);
    return true;
}

bool RemoveClient(SocketHandle s) {
    auto& list = serverState.clientSockets;
    auto end = std::remove(list.begin(), list.end(), s);
    if (end == list.end()) return false;
    list.erase(end, list.end());
    return true;
}

std::size_t CountClients() {
    std::lock_guard<std::mutex> lock(serverState.clientLock);
    return serverState.clientSockets.size();
}

void CloseAllClients() {
    // FIN, opcode Close, two payload bytes: the code 1001, no reason.
    static constexpr std::uint8_t kGoingAway[4] = {0x88, 0x02, 0x03, 0xE9};
    std::lock_guard<std::mutex> lock(serverState.clientLock);
    for (SocketHandle s : serverState.clientSockets) {
        // Under the lock, so it never lands inside another frame; a
        // broadcast never leaves a frame half sent on a registered socket.
        // Four bytes go whole into any socket with room; one that has
        // none gets nothing, and the shutdown ends it all the same.
        (void)NetSend(s, kGoingAway, sizeof kGoingAway);
        NetShutdown(s);
    }
    // The storage stays for the next start's registrations.
    serverState.clientSockets.clear();
}

}  // namespace vantorra
