#include "host.h"

#ifndef VANTORRA_PLUGIN_FILE
#error "VANTORRA_PLUGIN_FILE names the built plugin"
#endif

namespace soak {

namespace {
constexpr char kTransponder[] = "sim/cockpit/radios/transponder_code";

// The calls of the plugin's tick, the callback registered in seconds (the
// touchdown watcher runs on every frame), and what the last one returned.
long TickCalls(float* lastReturn) {
    for (const standin::FlightLoopInfo& loop : standin::FlightLoops()) {
        if (loop.interval > 0.0f) {
            if (lastReturn != nullptr) *lastReturn = loop.lastReturn;
            return loop.calls;
        }
    }
    return 0;
}
}

Host::Host() {
    standin::ResetDatarefs();
    standin::PublishXPlane12Datarefs();
    standin::SetBytes("sim/aircraft/view/acf_ICAO", "B738");
    standin::SetBytes("sim/aircraft/view/acf_descrip", "Boeing 737-800 \"soak\"");
    standin::ResetFlightLoops();
    standin::ClearLog();
    Reload();
}

Host::~Host() {
    Stop();
    Unload();
}

bool Host::Reload() {
    Unload();
    loaded_ = standin::LoadPlugin(VANTORRA_PLUGIN_FILE, &plugin_, &error_);
    return loaded_;
}

bool Host::Start() {
    if (!loaded_ || started_) return false;
    char name[256], sig[256], desc[256];
    started_ = plugin_.start(name, sig, desc) == 1;
    // A plugin that did not start is not stopped by the simulator either.
    return started_;
}

void Host::Stop() {
    if (!started_) return;
    plugin_.stop();
    started_ = false;
}

void Host::Unload() {
    if (!loaded_) return;
    Stop();
    standin::UnloadPlugin(&plugin_);
    loaded_ = false;
}

bool Host::Frame() {
    standin::SetInt(kTransponder, static_cast<int>(next_));
    const long before = TickCalls(nullptr);
    // A whole second per frame: the 0.5 s tick is due in every frame, so
    // the soak ticks as fast as this thread runs frames.
    standin::RunFrame(1.0);
    float returned = 0.0f;
    if (TickCalls(&returned) == before) return false;
    if (returned != 0.5f) error_ = "a tick did not return 0.5";
    ++next_;
    ++ticks_;
    return true;
}

}  // namespace soak
