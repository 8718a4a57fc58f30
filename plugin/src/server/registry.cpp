#include "server/registry.h"

#include <algorithm>
#include <cstdint>

namespace vantorra {

// Built when the library is loaded, before the host calls any entry point;
// nothing here can fail or allocate. At unload only the containers' storage
// is released: StopServer has joined every thread by then.
ServerState serverState;

bool AddClient(SocketHandle s, StreamVariant stream) {
    std::lock_guard<std::mutex> lock(serverState.clientLock);
    if (!serverState.running.load()) return false;
    serverState.clientSockets.push_back(RegisteredClient{s, stream});
    if (stream == StreamVariant::Extended) ++serverState.extendedClients;
    return true;
}

bool RemoveClient(SocketHandle s) {
    auto& list = serverState.clientSockets;
    auto end = std::remove_if(list.begin(), list.end(), [s](const RegisteredClient& c) { return c.socket == s; });
    if (end == list.end()) return false;
    // remove_if leaves the removed entries' values unspecified, so the
    // extended ones are counted again over what stays.
    list.erase(end, list.end());
    serverState.extendedClients = static_cast<std::size_t>(std::count_if(
        list.begin(), list.end(), [](const RegisteredClient& c) { return c.stream == StreamVariant::Extended; }));
    return true;
}

bool IsRegistered(SocketHandle s) {
    const auto& list = serverState.clientSockets;
    return std::any_of(list.begin(), list.end(), [s](const RegisteredClient& c) { return c.socket == s; });
}

std::size_t CountClients() {
    std::lock_guard<std::mutex> lock(serverState.clientLock);
    return serverState.clientSockets.size();
}

ClientCounts CountClientsByStream() {
    ClientCounts counts;
    std::lock_guard<std::mutex> lock(serverState.clientLock);
    counts.extended = serverState.extendedClients;
    const std::size_t all = serverState.clientSockets.size();
    counts.classic = all > counts.extended ? all - counts.extended : 0;
    return counts;
}

void CloseAllClients() {
    // FIN, opcode Close, two payload bytes: the code 1001, no reason.
    static constexpr std::uint8_t kGoingAway[4] = {0x88, 0x02, 0x03, 0xE9};
    std::lock_guard<std::mutex> lock(serverState.clientLock);
    for (const RegisteredClient& c : serverState.clientSockets) {
        // Under the lock, so it never lands inside another frame; a
        // broadcast never leaves a frame half sent on a registered socket.
        // Four bytes go whole into any socket with room; one that has
        // none gets nothing, and the shutdown ends it all the same.
        (void)NetSend(c.socket, kGoingAway, sizeof kGoingAway);
        NetShutdown(c.socket);
    }
    // The storage stays for the next start's registrations.
    serverState.clientSockets.clear();
    serverState.extendedClients = 0;
}

}  // namespace vantorra
