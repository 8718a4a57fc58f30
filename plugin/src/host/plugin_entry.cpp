// The five functions the simulator calls. Nothing thrown may cross back into
// the host, and nothing started here may outlive XPluginStop: the host unloads
// the library right after it, at exit and on every plugin reload.
#include <cstring>

#include "host/flight_loop.h"
#include "host/touchdown_watch.h"
#include "server/listener.h"
#include "telemetry/datarefs.h"
#include "xplm.h"

namespace {

constexpr char kName[] = "Vantorra ACARS Bridge";
constexpr char kSignature[] = "app.vantorra.acars.bridge";
constexpr char kDescription[] = "Serves X-Plane data to Vantorra ACARS via WebSocket on port 49100";

constexpr char kStartedLine[] = "Vantorra: WebSocket server started on ws://localhost:49100\n";
constexpr char kFailedLine[] = "Vantorra: Failed to start WebSocket server on port 49100\n";
constexpr char kStoppedLine[] = "Vantorra: Plugin stopped\n";

// The host's buffers are 256 bytes each; copy at most that, terminator included.
void CopyIdentity(char* out, const char* text) {
    if (out == nullptr) return;
    std::size_t n = std::strlen(text);
    if (n > 255) n = 255;
    std::memcpy(out, text, n);
    out[n] = '\0';
}

}  // namespace

PLUGIN_API int XPluginStart(char* outName, char* outSig, char* outDesc) {
    CopyIdentity(outName, kName);
    CopyIdentity(outSig, kSignature);
    CopyIdentity(outDesc, kDescription);
    bool started = false;
    try {
        vantorra::BindDatarefs();
        vantorra::BindTouchdownWatch();
        started = vantorra::StartServer();
    } catch (...) {
        started = false;
    }
    if (!started) {
        XPLMDebugString(kFailedLine);
        return 0;
    }
    XPLMDebugString(kStartedLine);
    // The watcher first: where the host calls callbacks in the order they
    // were registered (the stand-in does), a tick sends the touchdown of its
    // own frame; elsewhere it sends it a tick later at worst.
    XPLMRegisterFlightLoopCallback(vantorra::OnTouchdownFrame, vantorra::kEveryFrame, nullptr);
    XPLMRegisterFlightLoopCallback(vantorra::OnFlightLoop, vantorra::TickInterval, nullptr);
    return 1;
}

PLUGIN_API void XPluginStop(void) {
    // The callbacks go first, the watcher before the tick whose record it
    // fills, so that no broadcast can run against a server that is being
    // taken down.
    XPLMUnregisterFlightLoopCallback(vantorra::OnTouchdownFrame, nullptr);
    XPLMUnregisterFlightLoopCallback(vantorra::OnFlightLoop, nullptr);
    vantorra::StopServer();
    XPLMDebugString(kStoppedLine);
}

PLUGIN_API int XPluginEnable(void) { return 1; }

// Disabling keeps the server and the tick running, so a client stays
// connected across a disable and enable.
PLUGIN_API void XPluginDisable(void) {}

PLUGIN_API void XPluginReceiveMessage(XPLMPluginID, int, void*) {}
