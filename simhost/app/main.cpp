// simhost: plays the simulator for the plugin. It opens the plugin file the
// way X-Plane does, publishes the datarefs the plugin reads, starts and
// enables it, and then runs frames on its main thread at a steady rate, each
// frame moving the built-in flight on and calling the plugin's flight loop
// when it is due. The plugin's log lines go to standard output as they would
// to the simulator's log; a status line and the flight's phases go to
// standard error.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <map>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "control.h"
#include "flight.h"
#include "options.h"
#include "platform.h"
#include "standin.h"

namespace {

using namespace simhost;
using Clock = std::chrono::steady_clock;

constexpr int kPluginPort = 49100;
// The messages X-Plane sends every plugin once the user's aircraft and the
// scenery around it have loaded; the sender 0 is the simulator itself.
constexpr int kMessagePlaneLoaded = 102, kMessageAirportLoaded = 103, kMessageSceneryLoaded = 104;

#if defined(_WIN32)
constexpr const char* kPlatformFolder = "win_x64";
#else
constexpr const char* kPlatformFolder = "lin_x64";
#endif

// The plugin file as the build leaves it, looked for from the program's own
// folder upwards (a build folder inside the source tree) and then from the
// current folder upwards.
std::string FindDefaultPlugin() {
    namespace fs = std::filesystem;
    const fs::path relative = fs::path("plugin") / "bin" / "VantorraBridge" / kPlatformFolder / "VantorraBridge.xpl";
    std::vector<fs::path> starts;
    const std::string exe = ExecutablePath();
    if (!exe.empty()) starts.push_back(fs::path(exe).parent_path());
    std::error_code error;
    const fs::path cwd = fs::current_path(error);
    if (!error) starts.push_back(cwd);
    for (fs::path dir : starts) {
        for (;;) {
            const fs::path candidate = dir / relative;
            if (fs::is_regular_file(candidate, error)) return candidate.string();
            const fs::path parent = dir.parent_path();
            if (parent.empty() || parent == dir) break;
            dir = parent;
        }
    }
    return std::string();
}

// ---- Output ---------------------------------------------------------------------

struct Console {
    bool quiet = false;
    bool statusInPlace = false;  // standard error is a terminal: one line, redrawn
    std::size_t statusWidth = 0; // characters of the status line now on screen
};

void ClearStatus(Console& console) {
    if (console.statusWidth == 0) return;
    std::fprintf(stderr, "\r%*s\r", static_cast<int>(console.statusWidth), "");
    console.statusWidth = 0;
}

void Note(Console& console, const std::string& text) {
    if (console.quiet) return;
    ClearStatus(console);
    std::fprintf(stderr, "simhost: %s\n", text.c_str());
}

void Fail(Console& console, const std::string& text) {
    ClearStatus(console);
    std::fprintf(stderr, "simhost: %s\n", text.c_str());
}

// The plugin's log lines, written as the simulator's log has them: the texts
// as given, nothing added. Printed after each call into the plugin rather
// than as they come, so that they never land inside the status line.
void DrainLog(Console& console) {
    const std::vector<std::string> lines = standin::LogLines();
    if (lines.empty()) return;
    standin::ClearLog();
    ClearStatus(console);
    for (const std::string& line : lines) std::fwrite(line.data(), 1, line.size(), stdout);
    std::fflush(stdout);
}

void ShowStatus(Console& console, const std::string& text) {
    if (console.quiet) return;
    if (console.statusInPlace) {
        const std::size_t width = text.size();
        const int pad = console.statusWidth > width ? static_cast<int>(console.statusWidth - width) : 0;
        std::fprintf(stderr, "\r%s%*s", text.c_str(), pad, "");
        console.statusWidth = width;
    } else {
        std::fprintf(stderr, "%s\n", text.c_str());
    }
    std::fflush(stderr);
}

std::string Hms(double seconds) {
    const long s = static_cast<long>(seconds);
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%02ld:%02ld:%02ld", s / 3600, s / 60 % 60, s % 60);
    return buffer;
}

std::string StatusText(const FlightState& f, int clients, long messages) {
    char buffer[256];
    const std::string count = clients < 0 ? std::string("?") : std::to_string(clients);
    std::snprintf(buffer, sizeof buffer, "%s  %-12s %6.0f ft %4.0f kt  clients connected: %s  messages sent: %ld%s%s%s",
                  Hms(f.scriptSeconds).c_str(), PhaseName(f.phase), f.elevation * 3.28084,
                  static_cast<double>(f.indicatedKts), count.c_str(), messages, f.paused ? "  paused" : "",
                  f.slew ? "  slew" : "", f.simSpeed != 1 ? "  sim rate 2" : "");
    return buffer;
}

// The lines that tell what the flight does: phases, and the pause, slew and
// sim rate that a client has to notice.
void ReportChanges(Console& console, const FlightState& before, const FlightState& now) {
    const std::string at = Hms(now.scriptSeconds) + " ";
    if (now.phase != before.phase) {
        std::string text = at + PhaseName(now.phase);
        if (now.phase == Phase::Rollout) {
            char touchdown[64];
            std::snprintf(touchdown, sizeof touchdown, " (touchdown at %.0f fpm)", TouchdownFpm());
            text += touchdown;
        }
        Note(console, text);
    }
    if (now.paused != before.paused) Note(console, at + (now.paused ? "sim paused" : "sim resumed"));
    if (now.slew != before.slew) Note(console, at + (now.slew ? "slew on" : "slew off"));
    if (now.simSpeed != before.simSpeed) Note(console, at + "sim rate " + std::to_string(now.simSpeed));
}

// ---- Datarefs set by hand -----------------------------------------------------

using Pins = std::map<std::string, std::string>;

void ApplyPins(const Pins& pins) {
    for (const auto& pin : pins) standin::SetFromText(pin.first, pin.second);
}

// Carries out one control line. Returns false for quit.
bool Obey(Console& console, const std::string& line, Pins* pins) {
    if (line.empty()) return true;
    ControlCommand command;
    std::string error;
    if (!ParseControlLine(line, &command, &error)) {
        Fail(console, "control: " + error);
        return true;
    }
    switch (command.kind) {
        case ControlCommand::Quit:
            return false;
        case ControlCommand::Unset:
            pins->erase(command.path);
            Note(console, "control: unset " + command.path);
            break;
        case ControlCommand::Set:
            if (!standin::SetFromText(command.path, command.value)) {
                Fail(console, "control: cannot set " + command.path + " (no such dataref, or a value of the wrong kind)");
                break;
            }
            (*pins)[command.path] = command.value;
            Note(console, "control: set " + command.path);
            break;
    }
    return true;
}

int Run(const Options& options) {
    Console console;
    console.quiet = options.quiet;
    console.statusInPlace = IsTerminal(2);

    const std::string pluginPath = options.plugin.empty() ? FindDefaultPlugin() : options.plugin;
    if (pluginPath.empty()) {
        Fail(console, std::string("no plugin file found (plugin/bin/VantorraBridge/") + kPlatformFolder +
                          "/VantorraBridge.xpl); build the project or pass --plugin PATH");
        return 1;
    }

    // The simulator's world exists before any plugin starts: the datarefs
    // are published and hold the first moment of the flight.
    standin::PublishXPlaneDatarefs(options.xplane);
    const double cycle = FlightCycleSeconds();
    double script = options.loop ? std::fmod(options.startAt, cycle) : std::min(options.startAt, cycle);
    FlightState state = FlightAt(script);
    ApplyFlightState(state);
    Pins pins;
    for (const auto& set : options.sets) {
        if (!standin::SetFromText(set.first, set.second)) {
            Fail(console, "--set " + set.first + ": no such dataref, or a value of the wrong kind");
            return 2;
        }
        pins[set.first] = set.second;
    }

    InstallStopHandlers();

    standin::Plugin plugin;
    std::string error;
    if (!standin::LoadPlugin(pluginPath, &plugin, &error)) {
        Fail(console, error);
        return 1;
    }
    // As in X-Plane, a plugin whose start returns 0 is not enabled and is
    // unloaded again without a call of its stop: stop pairs with a start
    // that succeeded.
    const int started = plugin.start(plugin.name, plugin.signature, plugin.description);
    DrainLog(console);
    if (started == 0) {
        Fail(console, "XPluginStart of " + pluginPath + " returned 0; the plugin is not enabled and is unloaded");
        standin::UnloadPlugin(&plugin);
        return 1;
    }
    Note(console, std::string("started \"") + plugin.name + "\" (" + plugin.signature + ") from " + pluginPath);
    const int enabled = plugin.enable();
    DrainLog(console);
    if (enabled == 0) {
        // The plugin stays disabled; it had started, so it is stopped before it goes.
        Fail(console, "XPluginEnable returned 0; the plugin is stopped and unloaded");
        plugin.stop();
        DrainLog(console);
        standin::UnloadPlugin(&plugin);
        return 1;
    }
    plugin.receiveMessage(0, kMessagePlaneLoaded, nullptr);  // parameter 0: the user's aircraft
    plugin.receiveMessage(0, kMessageAirportLoaded, nullptr);
    plugin.receiveMessage(0, kMessageSceneryLoaded, nullptr);
    DrainLog(console);

    char flightLength[96];
    std::snprintf(flightLength, sizeof flightLength, "the flight takes %.1f minutes of script time; time factor %g",
                  cycle / 60.0, options.timeFactor);
    Note(console, std::string(flightLength) + (options.loop ? ", looping" : ""));
    Note(console, "publishing the datarefs of X-Plane " + options.xplane);
    Note(console, Hms(state.scriptSeconds) + " " + PhaseName(state.phase));
    if (options.control) StartControlInput();

    const double period = 1.0 / options.fps;
    const auto begin = Clock::now();
    auto last = begin;
    auto next = begin;
    auto nextStatus = begin;
    const auto statusEvery = std::chrono::milliseconds(console.statusInPlace ? 250 : 10000);
    long frames = 0;
    long messages = 0;
    bool quit = false;

    while (!quit && !StopRequested()) {
        const auto now = Clock::now();
        if (options.duration > 0.0 && std::chrono::duration<double>(now - begin).count() >= options.duration) break;
        if (options.frames > 0 && frames >= options.frames) break;

        std::string line;
        while (!quit && NextControlLine(&line)) quit = !Obey(console, line, &pins);

        double frameSeconds = period;
        if (options.frames == 0) {
            // Real time: the frame lasts as long as it really took, as in the
            // simulator, but a stall is not caught up in one giant step.
            frameSeconds = std::min(0.25, std::chrono::duration<double>(now - last).count());
        }
        last = now;

        script += frameSeconds * options.timeFactor;
        if (script >= cycle) {
            if (options.loop) {
                script = std::fmod(script, cycle);
                Note(console, "the flight starts again");
            } else {
                script = cycle;
            }
        }
        const FlightState before = state;
        state = FlightAt(script);
        ApplyFlightState(state);
        ApplyPins(pins);

        // A tick that built a message read the datarefs; an idle one read none.
        const long readsBefore = standin::GetReadCounts().total();
        standin::RunFrame(frameSeconds);
        if (standin::GetReadCounts().total() > readsBefore) ++messages;
        ++frames;
        DrainLog(console);
        ReportChanges(console, before, state);

        if (now >= nextStatus) {
            ShowStatus(console, StatusText(state, CountEstablishedConnections(kPluginPort), messages));
            nextStatus = now + statusEvery;
        }
        if (options.frames == 0) {
            next += std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(period));
            if (next < now - std::chrono::milliseconds(250)) next = now;  // fell far behind: start afresh
            std::this_thread::sleep_until(next);
        }
    }

    // Shutting down as X-Plane does on quit: disable, stop, unload.
    plugin.disable();
    DrainLog(console);
    plugin.stop();
    DrainLog(console);
    standin::UnloadPlugin(&plugin);
    if (!console.quiet) {
        ClearStatus(console);
        std::fprintf(stderr, "simhost: stopped after %ld frames; %ld messages sent\n", frames, messages);
    }
    StopCompleted();
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    simhost::Options options;
    std::string error;
    if (!simhost::ParseOptions(argc, argv, &options, &error)) {
        std::fprintf(stderr, "simhost: %s\n\n%s", error.c_str(), simhost::kUsage);
        return 2;
    }
    if (options.help) {
        std::fputs(simhost::kUsage, stdout);
        return 0;
    }
    return Run(options);
}
