// The five functions the simulator calls. Nothing thrown may cross back into
// the host, and nothing started here may outlive XPluginStop: the host unloads
// the library right after it, at exit and on every plugin reload.
#include <cstdio>
#include <cstring>

#include "airports/airport_reader.h"
#include "airports/runway_members.h"
#include "host/flight_loop.h"
#include "host/server_log.h"
#include "host/touchdown_watch.h"
#include "profiles/profiles.h"
#include "recorder/flight_record.h"
#include "server/listener.h"
#include "server/net.h"
#include "telemetry/datarefs.h"
#include "telemetry/operations.h"
#include "xplm.h"

namespace {

constexpr char kName[] = "Vantorra ACARS Bridge";
constexpr char kSignature[] = "app.vantorra.acars.bridge";
constexpr char kDescription[] = "Serves X-Plane data to Vantorra ACARS via WebSocket on port 49100";

constexpr char kStartedLine[] = "Vantorra: WebSocket server started on ws://localhost:49100\n";
constexpr char kFailedLine[] = "Vantorra: Failed to start WebSocket server on port 49100\n";
constexpr char kStoppedLine[] = "Vantorra: Plugin stopped\n";
// Written after the failure line, so a pilot can tell a taken port from a
// refused one: "Vantorra: port 49100: address already in use".
constexpr char kReasonPrefix[] = "Vantorra: port 49100: ";
// One per dataref the host does not publish: its member then reads 0, and
// the log is where a pilot or a client developer can see why.
constexpr char kMissingPrefix[] = "Vantorra: dataref not found: ";

// On the stack, so that a log line can neither fail nor throw; a text too
// long for it is cut (no path of ours comes near).
void LogLine(const char* prefix, const char* text) {
    char line[512];
    std::snprintf(line, sizeof line, "%s%s\n", prefix, text);
    XPLMDebugString(line);
}

// Each path a start looks for and does not find, named once however many of
// the table, the watcher and the flight operations read it.
// Host thread only; emptied at each start.
const char* namedMissing[128];
std::size_t namedMissingCount = 0;

void LogMissingOnce(const char* path) {
    for (std::size_t i = 0; i < namedMissingCount; ++i) {
        if (std::strcmp(namedMissing[i], path) == 0) return;
    }
    if (namedMissingCount < sizeof namedMissing / sizeof namedMissing[0]) namedMissing[namedMissingCount++] = path;
    LogLine(kMissingPrefix, path);
}

void LogMissingDatarefs() {
    namedMissingCount = 0;
    for (int i = 0; i < vantorra::kDatarefCount; ++i) {
        if (vantorra::datarefTable.handles[i] == nullptr) LogMissingOnce(vantorra::kDatarefRows[i].path);
    }
    // The watcher's own paths, those the table does not name already.
    vantorra::ForEachMissingTouchdownDataref([](const char* path) {
        for (int i = 0; i < vantorra::kDatarefCount; ++i) {
            if (std::strcmp(vantorra::kDatarefRows[i].path, path) == 0) return;
        }
        LogMissingOnce(path);
    });
    // A member of the flight operations the host has no candidate for is
    // null; each of its candidates is named.
    vantorra::ForEachMissingOperationsDataref(LogMissingOnce);
    // The flight record's, last: most are named by then.
    vantorra::ForEachMissingFlightRecordDataref(LogMissingOnce);
}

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
    vantorra::NetError why = {};
    try {
        vantorra::BindDatarefs();
        vantorra::BindTouchdownWatch();
        vantorra::BindFlightRecord();
        vantorra::BindOperations();
        LogMissingDatarefs();
        started = vantorra::StartServer(&why);
    } catch (...) {
        started = false;
        std::strcpy(why.text, "out of memory");
    }
    if (!started) {
        XPLMDebugString(kFailedLine);
        LogLine(kReasonPrefix, why.text[0] != '\0' ? why.text : "unknown error");
        return 0;
    }
    XPLMDebugString(kStartedLine);
    // The airport files are read on a thread of the reader's own; only the
    // host's folder is asked for here, on the host's thread, as the host
    // requires. A failure (memory) leaves the runway members null.
    try {
        vantorra::StartAirports();
    } catch (...) {
    }
    // The profiles' lines after the server's, and only for a plugin that
    // runs. Recognising reads the aircraft's texts, bound above. A failure
    // here (memory) leaves X-Plane's own datarefs and the rest running.
    try {
        vantorra::LoadAircraftProfiles(vantorra::PluginFolder());
    } catch (...) {
        vantorra::ClearAircraftProfiles();
    }
    vantorra::RecogniseAircraft();
    // The watcher first: where the host calls callbacks in the order they
    // were registered (the stand-in does), a tick sends the touchdown of its
    // own frame; elsewhere it sends it a tick later at worst. The flight
    // record after it reads the moves it saw in the same frame.
    XPLMRegisterFlightLoopCallback(vantorra::OnTouchdownFrame, vantorra::kEveryFrame, nullptr);
    XPLMRegisterFlightLoopCallback(vantorra::OnFlightRecordFrame, vantorra::kEveryFrame, nullptr);
    XPLMRegisterFlightLoopCallback(vantorra::OnFlightLoop, vantorra::TickInterval, nullptr);
    return 1;
}

PLUGIN_API void XPluginStop(void) {
    // The callbacks go first, the watcher before the tick whose record it
    // fills, so that no broadcast can run against a server that is being
    // taken down.
    XPLMUnregisterFlightLoopCallback(vantorra::OnTouchdownFrame, nullptr);
    XPLMUnregisterFlightLoopCallback(vantorra::OnFlightRecordFrame, nullptr);
    XPLMUnregisterFlightLoopCallback(vantorra::OnFlightLoop, nullptr);
    vantorra::StopServer();
    // Joined here, within a chunk of its read: nothing of it outlives the stop.
    vantorra::StopAirports();
    vantorra::ForgetRunwayMembers();
    vantorra::ClearAircraftProfiles();
    vantorra::LogAllServerEvents();
    XPLMDebugString(kStoppedLine);
}

PLUGIN_API int XPluginEnable(void) { return 1; }

// Disabling keeps the server and the tick running, so a client stays
// connected across a disable and enable.
PLUGIN_API void XPluginDisable(void) {}

// The watcher and the flight record act on messages: a crash, a new
// aircraft or airport. Only plain stores and dataref reads on the host's
// thread, nothing that can throw.
PLUGIN_API void XPluginReceiveMessage(XPLMPluginID, int message, void* param) {
    vantorra::OnTouchdownMessage(message, param);
    vantorra::OnFlightRecordMessage(message, param);
    vantorra::OnAircraftProfileMessage(message, param);
}
