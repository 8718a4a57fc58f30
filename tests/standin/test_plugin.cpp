// A plugin small enough to check the stand-in's loader and flight loops with:
// it logs every entry point it is called through, registers one flight loop
// and, from it, reads two datarefs through the XPLM data calls.
//
// The environment steers the two results the host acts on:
// STANDIN_TEST_START=0 makes XPluginStart fail, STANDIN_TEST_ENABLE=0 makes
// XPluginEnable fail.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "xplm.h"

#if defined(TEST_PLUGIN_UNKNOWN_CALL)
// A host call the stand-in does not provide: the load must fail on it.
extern "C" void XPLMSpeakString(const char* inString);
#endif

namespace {

int loopCalls = 0;
std::string lastTail;

void Log(const std::string& text) {
    XPLMDebugString(("test plugin: " + text + "\n").c_str());
}

bool EnvironmentSaysNo(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr && std::strcmp(value, "0") == 0;
}

std::string ReadText(const char* path) {
    XPLMDataRef ref = XPLMFindDataRef(path);
    if (ref == nullptr) return "(missing)";
    char buffer[64] = {};
    const int n = XPLMGetDatab(ref, buffer, 0, sizeof buffer - 1);
    return n > 0 ? std::string(buffer) : std::string();
}

float Loop(float sinceLastCall, float, int counter, void* refcon) {
    ++loopCalls;
    if (loopCalls <= 3) {
        char text[96];
        std::snprintf(text, sizeof text, "loop %d after %.2f s, counter %d, refcon %s", loopCalls,
                      static_cast<double>(sinceLastCall), counter, refcon == &loopCalls ? "ok" : "wrong");
        Log(text);
    }
    if (loopCalls == 1) Log("icao " + ReadText("sim/aircraft/view/acf_ICAO"));
    const std::string tail = ReadText("sim/aircraft/view/acf_tailnum");
    if (tail != lastTail) {
        lastTail = tail;
        Log("tail " + tail);
    }
    return 0.25f;
}

}  // namespace

PLUGIN_API int XPluginStart(char* outName, char* outSig, char* outDesc) {
    std::snprintf(outName, 256, "%s", "Stand-in Test Plugin");
    std::snprintf(outSig, 256, "%s", "test.standin.plugin");
    std::snprintf(outDesc, 256, "%s", "Checks the stand-in's loader and flight loops");
    loopCalls = 0;
    lastTail.clear();
#if defined(TEST_PLUGIN_UNKNOWN_CALL)
    XPLMSpeakString("never");
#endif
    if (EnvironmentSaysNo("STANDIN_TEST_START")) {
        Log("start fails");
        return 0;
    }
    Log("start");
    XPLMRegisterFlightLoopCallback(Loop, 0.25f, &loopCalls);
    return 1;
}

PLUGIN_API void XPluginStop(void) {
    XPLMUnregisterFlightLoopCallback(Loop, &loopCalls);
    Log("stop");
}

PLUGIN_API int XPluginEnable(void) {
    if (EnvironmentSaysNo("STANDIN_TEST_ENABLE")) {
        Log("enable fails");
        return 0;
    }
    Log("enable");
    return 1;
}

PLUGIN_API void XPluginDisable(void) {
    Log("disable");
}

#if !defined(TEST_PLUGIN_INCOMPLETE)
PLUGIN_API void XPluginReceiveMessage(XPLMPluginID inFrom, int inMessage, void*) {
    Log("message " + std::to_string(inMessage) + " from " + std::to_string(inFrom));
}
#endif
