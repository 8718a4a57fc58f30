// The stand-in's log, flight-loop scheduler and plugin loader: the parts of the
// simulator that drive a plugin, as opposed to the data it reads
// (standin_data.cpp).
//
// Everything here runs on the one thread that plays the simulator's main
// thread, so nothing is locked. A plugin's own threads must not call in, just
// as they must not call the real host.
#include "standin.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#if defined(_WIN32)
#  ifndef WIN32_LEAN_AND_MEAN
#    define WIN32_LEAN_AND_MEAN
#  endif
#  ifndef NOMINMAX
#    define NOMINMAX
#  endif
#  include <windows.h>
#else
#  include <dlfcn.h>
#endif

namespace {

// ---- Log ------------------------------------------------------------------

std::vector<std::string> logLines;
bool logEcho = false;

// ---- Paths and features -----------------------------------------------------

// The SDK's buffer for a path: 511 bytes and the terminating zero.
constexpr std::size_t kPathBuffer = 512;

std::string systemPath;
std::vector<std::pair<std::string, int>> featureCalls;

// ---- Flight loops ---------------------------------------------------------

// One registration. A pair (callback, refcon) is registered at most once:
// registering it again only gives it a new interval, counted from now. That is
// the simplest rule that keeps one pair from running twice a frame, and the
// plugin never relies on more.
struct FlightLoop {
    XPLMFlightLoop_f callback;
    void* refcon;
    float interval;    // > 0 seconds, < 0 frames, 0 (or not a number) not called
    double lastTime;   // the clock at registration or at the last call
    long lastFrame;    // the frame of the same moment
    bool live;         // false once unregistered; dropped when no frame runs
    long calls;        // calls of this registration
    float lastReturn;  // what its last call returned
};

std::vector<FlightLoop> flightLoops;
double clockSeconds = 0.0;
long frameCount = 0;
long flightLoopCalls = 0;
float lastFlightLoopReturn = 0.0f;
bool inFrame = false;
// Bumped by ResetFlightLoops, so that a frame whose callback resets the
// scheduler stops walking a list that no longer exists.
unsigned long generation = 0;

// Frame times are sums of fractions such as 1/60 that binary floating point
// cannot hold exactly; without some slack a 0.5 s interval would now and then
// wait for the 31st frame at 60 frames a second instead of the 30th.
constexpr double kClockSlack = 1e-6;

bool Due(const FlightLoop& loop) {
    if (!loop.live) return false;
    if (loop.interval > 0.0f) {
        return clockSeconds - loop.lastTime >= static_cast<double>(loop.interval) - kClockSlack;
    }
    if (loop.interval < 0.0f) {
        // -1 is every frame, -2 every second frame; a fraction still waits one frame.
        long frames = std::lround(-static_cast<double>(loop.interval));
        if (frames < 1) frames = 1;
        return frameCount - loop.lastFrame >= frames;
    }
    return false;  // 0 and not-a-number: registered but not called
}

FlightLoop* FindLive(XPLMFlightLoop_f callback, void* refcon) {
    for (FlightLoop& loop : flightLoops) {
        if (loop.live && loop.callback == callback && loop.refcon == refcon) return &loop;
    }
    return nullptr;
}

void DropDead() {
    std::vector<FlightLoop> kept;
    kept.reserve(flightLoops.size());
    for (const FlightLoop& loop : flightLoops) {
        if (loop.live) kept.push_back(loop);
    }
    flightLoops.swap(kept);
}

// ---- Plugins --------------------------------------------------------------

// A library symbol's address into a typed function pointer. Copying the bits
// avoids the object-to-function pointer cast that ISO C++ leaves to the
// implementation (and that -Wpedantic and -Wcast-function-type reject).
template <typename Function, typename Symbol>
void AssignSymbol(Function* out, Symbol symbol) {
    static_assert(sizeof(Function) == sizeof(Symbol), "symbol and function pointer differ in size");
    std::memcpy(out, &symbol, sizeof(Function));
}

#if defined(_WIN32)
std::string SystemErrorText(DWORD code) {
    char buffer[512] = {};
    DWORD length = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                                  code, 0, buffer, sizeof buffer, nullptr);
    while (length > 0 && (buffer[length - 1] == '\n' || buffer[length - 1] == '\r' || buffer[length - 1] == ' ')) {
        buffer[--length] = '\0';
    }
    std::string text = "error " + std::to_string(code);
    if (length > 0) text += std::string(" (") + buffer + ")";
    return text;
}

void* OpenLibrary(const std::string& path, std::string* error) {
    HMODULE library = LoadLibraryA(path.c_str());
    if (library == nullptr) *error = "cannot load " + path + ": " + SystemErrorText(GetLastError());
    return reinterpret_cast<void*>(library);
}

template <typename Function>
bool Resolve(void* library, const char* name, Function* out) {
    FARPROC symbol = GetProcAddress(reinterpret_cast<HMODULE>(library), name);
    if (symbol == nullptr) return false;
    AssignSymbol(out, symbol);
    return true;
}

void CloseLibrary(void* library) {
    FreeLibrary(reinterpret_cast<HMODULE>(library));
}
#else
void* OpenLibrary(const std::string& path, std::string* error) {
    // RTLD_NOW: an XPLM call the stand-in lacks fails the load here, with the
    // symbol's name, instead of killing the program at the first call.
    // RTLD_LOCAL: like the simulator, keep each plugin's symbols to itself.
    void* library = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr) {
        const char* reason = dlerror();
        *error = std::string("cannot load ") + path + ": " + (reason != nullptr ? reason : "unknown error");
    }
    return library;
}

template <typename Function>
bool Resolve(void* library, const char* name, Function* out) {
    dlerror();
    void* symbol = dlsym(library, name);
    if (symbol == nullptr) return false;
    AssignSymbol(out, symbol);
    return true;
}

void CloseLibrary(void* library) {
    dlclose(library);
}
#endif

}  // namespace

// ---- XPLM calls -------------------------------------------------------------

extern "C" {

XPLM_API void XPLMDebugString(const char* inString) {
    if (inString == nullptr) return;
    logLines.emplace_back(inString);
    if (logEcho) {
        // Flushed at once so that a reader of a pipe sees the line when the
        // plugin writes it, as it would in the simulator's log file.
        std::fputs(inString, stdout);
        std::fflush(stdout);
    }
}

XPLM_API void XPLMGetSystemPath(char* outSystemPath) {
    if (outSystemPath == nullptr) return;
    // SetSystemPath keeps only what fits, so the copy never overruns the buffer.
    std::memcpy(outSystemPath, systemPath.c_str(), systemPath.size() + 1);
}

XPLM_API void XPLMEnableFeature(const char* inFeature, int inEnable) {
    if (inFeature == nullptr) return;
    featureCalls.emplace_back(inFeature, inEnable);
}

XPLM_API void XPLMRegisterFlightLoopCallback(XPLMFlightLoop_f inFlightLoop, float inInterval, void* inRefcon) {
    if (inFlightLoop == nullptr) return;
    if (FlightLoop* existing = FindLive(inFlightLoop, inRefcon)) {
        existing->interval = inInterval;
        existing->lastTime = clockSeconds;
        existing->lastFrame = frameCount;
        return;
    }
    flightLoops.push_back(FlightLoop{inFlightLoop, inRefcon, inInterval, clockSeconds, frameCount, true, 0, 0.0f});
}

XPLM_API void XPLMUnregisterFlightLoopCallback(XPLMFlightLoop_f inFlightLoop, void* inRefcon) {
    FlightLoop* loop = FindLive(inFlightLoop, inRefcon);
    if (loop == nullptr) return;
    // Only marked during a frame: RunFrame is walking the list, and a callback
    // unregistered by an earlier one in the same frame must not run.
    loop->live = false;
    if (!inFrame) DropDead();
}

}  // extern "C"

namespace standin {

// ---- Log --------------------------------------------------------------------

std::vector<std::string> LogLines() {
    return logLines;
}

void ClearLog() {
    logLines.clear();
}

void SetLogEcho(bool on) {
    logEcho = on;
}

// ---- Paths and features -------------------------------------------------------

void SetSystemPath(const std::string& folder) {
    std::string path = folder;
    if (!path.empty() && path.back() != '/' && path.back() != '\\') path += '/';
    if (path.size() + 1 > kPathBuffer) path.clear();
    systemPath = path;
}

std::vector<std::pair<std::string, int>> FeatureCalls() {
    return featureCalls;
}

void ClearFeatureCalls() {
    featureCalls.clear();
}

// ---- Flight loops -----------------------------------------------------------

void RunFrame(double frameSeconds) {
    if (inFrame) return;  // a callback that runs frames would recurse without end
    if (!(frameSeconds > 0.0)) frameSeconds = 0.0;
    clockSeconds += frameSeconds;
    ++frameCount;

    inFrame = true;
    const unsigned long frameGeneration = generation;
    // Loops registered by a callback wait for the next frame, as in the
    // simulator; indexes stay valid because nothing is erased until the end.
    const std::size_t count = flightLoops.size();
    for (std::size_t i = 0; i < count && generation == frameGeneration; ++i) {
        if (!Due(flightLoops[i])) continue;
        const XPLMFlightLoop_f callback = flightLoops[i].callback;
        void* const refcon = flightLoops[i].refcon;
        const float sinceLastCall = static_cast<float>(clockSeconds - flightLoops[i].lastTime);
        const float result = callback(sinceLastCall, static_cast<float>(frameSeconds),
                                      static_cast<int>(frameCount), refcon);
        ++flightLoopCalls;
        lastFlightLoopReturn = result;
        if (generation != frameGeneration) break;
        // The entry may have been unregistered by its own callback; then the
        // returned interval belongs to nobody.
        FlightLoop& loop = flightLoops[i];
        ++loop.calls;
        loop.lastReturn = result;
        if (!loop.live) continue;
        loop.interval = result;
        loop.lastTime = clockSeconds;
        loop.lastFrame = frameCount;
    }
    inFrame = false;
    DropDead();
}

int FlightLoopCount() {
    int live = 0;
    for (const FlightLoop& loop : flightLoops) {
        if (loop.live) ++live;
    }
    return live;
}

std::vector<FlightLoopInfo> FlightLoops() {
    std::vector<FlightLoopInfo> loops;
    for (const FlightLoop& loop : flightLoops) {
        if (loop.live) loops.push_back(FlightLoopInfo{loop.interval, loop.calls, loop.lastReturn});
    }
    return loops;
}

long FlightLoopCalls() {
    return flightLoopCalls;
}

float LastFlightLoopReturn() {
    return lastFlightLoopReturn;
}

void ResetFlightLoops() {
    // The clock and the frame counter start again too, so that what a test
    // sees does not depend on the tests that ran before it.
    flightLoops.clear();
    clockSeconds = 0.0;
    frameCount = 0;
    flightLoopCalls = 0;
    lastFlightLoopReturn = 0.0f;
    ++generation;
}

// ---- Plugins ----------------------------------------------------------------

bool LoadPlugin(const std::string& path, Plugin* plugin, std::string* error) {
    std::string ignored;
    if (error == nullptr) error = &ignored;
    *plugin = Plugin{};
    void* library = OpenLibrary(path, error);
    if (library == nullptr) return false;

    // The simulator refuses a plugin that lacks any of the five.
    const char* missing = nullptr;
    if (!Resolve(library, "XPluginStart", &plugin->start)) missing = "XPluginStart";
    else if (!Resolve(library, "XPluginStop", &plugin->stop)) missing = "XPluginStop";
    else if (!Resolve(library, "XPluginEnable", &plugin->enable)) missing = "XPluginEnable";
    else if (!Resolve(library, "XPluginDisable", &plugin->disable)) missing = "XPluginDisable";
    else if (!Resolve(library, "XPluginReceiveMessage", &plugin->receiveMessage)) missing = "XPluginReceiveMessage";
    if (missing != nullptr) {
        CloseLibrary(library);
        *plugin = Plugin{};
        *error = path + " does not export " + missing;
        return false;
    }
    plugin->library = library;
    return true;
}

void UnloadPlugin(Plugin* plugin) {
    if (plugin->library != nullptr) CloseLibrary(plugin->library);
    *plugin = Plugin{};
}

}  // namespace standin
