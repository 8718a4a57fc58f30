#include "server/frames.h"

#include <algorithm>
#include <cstdint>
#include <vector>

#include "server/registry.h"

namespace vantorra {

void EncodeTextFrame(std::string_view text, std::string& frame) {
    const std::uint64_t n = text.size();
    char header[10];
    std::size_t h = 0;
    header[h++] = static_cast<char>(0x81);
    if (n <= 125) {
        header[h++] = static_cast<char>(n);
    } else if (n <= 0xFFFF) {
        header[h++] = 126;
        header[h++] = static_cast<char>(n >> 8);
        header[h++] = static_cast<char>(n);
    } else {
        header[h++] = 127;
        for (int shift = 56; shift >= 0; shift -= 8) header[h++] = static_cast<char>(n >> shift);
    }
    frame.assign(header, h);
    frame.append(text.data(), text.size());
}

std::string EncodeTextFrame(std::string_view text) {
    std::string frame;
    EncodeTextFrame(text, frame);
    return frame;
}

void Broadcast(std::string_view text) {
    Broadcast(text, text);
}

void Broadcast(std::optional<std::string_view> classic, std::optional<std::string_view> extended) {
    try {
        // All reused from call to call, so a steady tick does not allocate
        // once they have grown; only the host's thread broadcasts.
        static std::string classicFrame, extendedFrame;
        static std::vector<SocketHandle> failed;
        if (classic) EncodeTextFrame(*classic, classicFrame);
        if (extended) EncodeTextFrame(*extended, extendedFrame);
        failed.clear();

        std::lock_guard<std::mutex> lock(serverState.clientLock);
        for (const RegisteredClient& c : serverState.clientSockets) {
            const bool wantsExtended = c.stream == StreamVariant::Extended;
            if (!(wantsExtended ? extended : classic)) continue;
            const std::string& frame = wantsExtended ? extendedFrame : classicFrame;
            const SocketHandle s = c.socket;
            // A socket registered twice is still sent at most one frame
            // after a failed one: the shutdown has ended it.
            if (!failed.empty() && std::find(failed.begin(), failed.end(), s) != failed.end()) {
                continue;
            }
            // Anything short of the whole frame taken at once is a failure:
            // waiting for room would stall the simulator, and a frame cut
            // short must never be followed by another on that connection.
            long sent = NetSend(s, frame.data(), frame.size());
            if (sent == static_cast<long>(frame.size())) continue;
            NetShutdown(s);
            failed.push_back(s);
        }
        for (SocketHandle s : failed) RemoveClient(s);
    } catch (...) {
        // Memory or the lock: this message is lost. A socket shut down but
        // not yet removed stays open and fails again at the next broadcast.
    }
}

}  // namespace vantorra
