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

#include "addons.h"
#include "bounce.h"
#include "control.h"
#include "flight.h"
#include "landing.h"
#include "options.h"
#include "platform.h"
#include "record_cases.h"
#include "record_truth.h"
#include "scenery.h"
#include "standin.h"

namespace {

using namespace simhost;
using Clock = std::chrono::steady_clock;

constexpr int kPluginPort = 49100;
// A dataref that only a tick building a message reads.
constexpr const char* kSampledOnlyPath = "sim/aircraft/view/acf_ICAO";
// The messages X-Plane sends every plugin once the user's aircraft and the
// scenery around it have loaded; the sender 0 is the simulator itself.
constexpr int kMessagePlaneLoaded = 102, kMessageAirportLoaded = 103, kMessageSceneryLoaded = 104;
constexpr const char* kReplayPath = "sim/time/is_in_replay";
constexpr const char* kCrashedPath = "sim/flightmodel2/misc/has_crashed";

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

// ---- The add-on flown -------------------------------------------------------------

// The aircraft loaded, and whether its plugin has registered its datarefs
// yet: a few seconds after the first load, and from then on for good (the
// stand-in unpublishes nothing, so a new flight finds them at once).
struct Addon {
    Aircraft aircraft = Aircraft::Default;
    bool registered = false;
    double clock = 0.0;         // the host's: seconds of frames run, as the plugin's flight loops count them
    double registeredAt = 0.0;
    double loadedAt = 0.0;      // the last load of the aircraft (the start, a new flight)
};
Addon addon;

// The state as the simulator shows it: X-Plane's datarefs and then what the
// add-on does to them.
void ApplyAircraft(const FlightState& state, const std::string& xplane) {
    ApplyFlightState(state, xplane);
    ApplyAddon(addon.aircraft, state, xplane, addon.registered);
}

// ---- Datarefs set by hand -----------------------------------------------------

using Pins = std::map<std::string, std::string>;

void ApplyPins(const Pins& pins) {
    for (const auto& pin : pins) standin::SetFromText(pin.first, pin.second);
}

// What control input makes happen besides the flight, frame by frame.
struct Events {
    Bounce bounce;
    int chatterLeft = 0;      // single frames with the ground flag off still to come
    int chatterCount = 0;     // of the chatter asked for
    double chatterNext = -1.0;  // script seconds of the next; -1 until on the ground
    bool pausedAtContact = false;
    double liftLeft = 0.0;    // script seconds the wheels are still off the ground
    double pauseLeft = 0.0;   // wall seconds the simulator is still paused
    bool replaying = false;
    double replayAt = 0.0;    // script seconds the replay shows
    bool crashed = false;
    FlightState wreck;        // where it crashed, shown until a new flight

    // The flight record's cases (record_cases.h).
    Manoeuvre manoeuvre;
    RejectedTakeoff reject;
    Turnaround turnaround;
    // A taxi too fast: the script runs taxiRate times as fast and the
    // aircraft shows that much more speed, so that where it is and how fast
    // it goes agree; the clock runs as ever.
    bool taxiing = false, taxiTold = true;
    double taxiKts = 0.0;     // the speed held
    double taxiSeconds = 0.0, taxiAt = 0.0, taxiPeakKts = 0.0;
    double scriptKts = 0.0;   // the ground speed the script had on the last frame
    // Time compression: sim_speed times compressSim, the distance multiplier
    // compressGround, for compressLeft more seconds of the aircraft's clock.
    int compressSim = 1, compressGround = 1;
    double compressLeft = 0.0;
    // The aircraft's clock less the script's: it runs on through a rejected
    // roll and a reposition, and slower than the script under a distance
    // multiplier or a fast taxi.
    double clockOffset = 0.0;
    double fuelAddedKg = 0.0, fuelTransferKg = 0.0;
    bool tellTruth = false;   // with the next message
    LandingShift landing;     // where the next landing touches down, as asked
    bool jumped = false;      // by a jump on the last command
    bool newFlight = false;   // by the last command
    FlightState jumpedFrom;
};

// Seconds of script time a fast taxi takes to speed up and to slow down again.
constexpr double kTaxiRampSeconds = 1.0;

// The messages the simulator sends every plugin (sender 0, the simulator).
constexpr int kMessagePlaneCrashed = 101;

// The truth a landing's record is held to: the contact's own values, as the
// program knows them, whatever the frames showed of them.
// Where the wheels touched is the shifted contact, placed on the runways
// the scenery holds.
void TellTouchdownTruth(Console& console, double clockOffset, const LandingShift& landing) {
    ContactTruth t = TouchdownTruth();
    t.zuluSeconds = std::fmod(t.zuluSeconds + clockOffset + 86400.0, 86400.0);
    ShiftPosition(landing, LandingShiftShare(TouchdownScriptSeconds()), &t.latitude, &t.longitude);
    char text[352];
    std::snprintf(text, sizeof text,
                  "truth: landing fpm=%.1f earth_fpm=%.1f g=%.2f ias=%.1f gs=%.1f pitch=%.2f roll=%.2f crab=%.2f "
                  "heading=%.2f track=%.2f lat=%.8f lon=%.8f zulu=%.2f",
                  t.fpm, t.earthFpm, t.gPeak, t.iasKts, t.gsKts, t.pitch, t.roll, t.crab, t.heading, t.track,
                  t.latitude, t.longitude, t.zuluSeconds);
    Note(console, text + RunwayPlaceText(PlaceOnSceneryRunways(t.latitude, t.longitude, t.track), true));
}

// Carries out one control line. Returns false for quit.
bool Obey(Console& console, const std::string& line, Pins* pins, Events* events, double* script,
          standin::Plugin* plugin, const FlightState& shown, RecordTruth* truth, const std::string& xplane) {
    if (line.empty()) return true;
    ControlCommand command;
    std::string error;
    if (!ParseControlLine(line, &command, &error)) {
        Fail(console, "control: " + error);
        return true;
    }
    char text[128];
    switch (command.kind) {
        case ControlCommand::Quit:
            return false;
        case ControlCommand::Bounce: {
            const float fpm = command.fpm != 0.0f ? command.fpm : kBounceDefaultFpm;
            ArmBounce(&events->bounce, fpm, command.seconds);
            std::snprintf(text, sizeof text, "control: bounce armed (%.2f s in the air, back on the ground at %.0f fpm)",
                          events->bounce.airborneSeconds, static_cast<double>(-std::fabs(fpm)));
            Note(console, text);
            break;
        }
        case ControlCommand::Chatter:
            events->chatterLeft = events->chatterCount = command.count;
            events->chatterNext = -1.0;
            std::snprintf(text, sizeof text, "control: the ground flag falls for %d single frames on the ground",
                          command.count);
            Note(console, text);
            break;
        case ControlCommand::Lift:
            events->liftLeft = command.seconds;
            std::snprintf(text, sizeof text, "control: the wheels leave the ground for %g s", command.seconds);
            Note(console, text);
            break;
        case ControlCommand::Pause:
            events->pauseLeft = command.seconds;
            std::snprintf(text, sizeof text, "control: paused for %g s", command.seconds);
            Note(console, text);
            break;
        case ControlCommand::Replay:
            if (events->replaying || events->crashed) {
                Fail(console, "control: no replay now");
                break;
            }
            events->replaying = true;
            events->replayAt = std::max(0.0, *script - command.seconds);
            Note(console, "control: replay from " + Hms(events->replayAt) + " to " + Hms(*script));
            break;
        case ControlCommand::Jump:
            *script = std::min(command.time, FlightCycleSeconds());
            events->bounce = Bounce();
            if (RejectingTakeoff(events->reject)) events->reject = RejectedTakeoff();
            events->taxiing = false;
            events->jumped = true;
            events->jumpedFrom = shown;
            Note(console, "control: jumped to " + Hms(*script) + " (no message)");
            break;
        case ControlCommand::NewFlight:
            *events = Events();
            *script = std::min(command.time, FlightCycleSeconds());
            {
                // The aircraft is where the new flight has it before the
                // plugin is told, as in the simulator.
                const FlightState loaded = FlightAt(*script);
                ApplyAircraft(loaded, xplane);
                standin::SetInt(kReplayPath, 0);
                standin::SetInt(kCrashedPath, 0);
                truth->Begin(loaded.zuluSeconds);
                events->newFlight = true;
            }
            // Parameter 0: the user's aircraft.
            addon.loadedAt = addon.clock;
            plugin->receiveMessage(0, kMessagePlaneLoaded, nullptr);
            plugin->receiveMessage(0, kMessageAirportLoaded, nullptr);
            Note(console, "control: new flight at " + Hms(*script) + " (plane and airport loaded)");
            break;
        case ControlCommand::Crash:
            if (events->crashed) break;
            events->crashed = true;
            events->wreck = FlightAt(*script);
            ShiftPosition(events->landing, LandingShiftShare(*script), &events->wreck.latitude, &events->wreck.longitude);
            events->wreck.elevation -= events->wreck.yAgl;
            events->wreck.yAgl = 0.0f;
            events->wreck.onGround = 1;
            events->wreck.vviFpm = 0.0f;
            events->wreck.groundMps = events->wreck.trueMps = events->wreck.indicatedKts = 0.0f;
            events->wreck.gLoad = 1.0f;
            plugin->receiveMessage(0, kMessagePlaneCrashed, nullptr);
            Note(console, "control: crashed at " + Hms(*script));
            break;
        case ControlCommand::Bank:
        case ControlCommand::Pull: {
            const bool bank = command.kind == ControlCommand::Bank;
            BeginManoeuvre(&events->manoeuvre, bank ? Manoeuvre::Bank : Manoeuvre::Pull, command.amount,
                           command.seconds);
            std::snprintf(text, sizeof text, bank ? "control: bank to %g degrees for %g s" : "control: pull %g g for %g s",
                          command.amount, command.seconds);
            Note(console, text);
            break;
        }
        case ControlCommand::Taxi: {
            const double kts = shown.groundMps * 1.943844;
            if (shown.onGround == 0 || kts < 3.0) {
                Fail(console, "control: taxi needs the aircraft taxiing");
                break;
            }
            events->taxiing = true;
            events->taxiTold = false;
            events->taxiKts = command.amount;
            events->taxiSeconds = command.seconds;
            events->taxiAt = 0.0;
            events->taxiPeakKts = 0.0;
            std::snprintf(text, sizeof text, "control: taxi at %g kt for %g s", command.amount, command.seconds);
            Note(console, text);
            break;
        }
        case ControlCommand::Compress:
            events->compressSim = command.simSpeed;
            events->compressGround = command.groundSpeed;
            events->compressLeft = command.seconds;
            std::snprintf(text, sizeof text, "control: sim rate times %d, distance times %d, for %g s",
                          command.simSpeed, command.groundSpeed, command.seconds);
            Note(console, text);
            break;
        case ControlCommand::Refuel: {
            events->fuelAddedKg += command.amount;
            const bool counted = truth->Refuelled(command.amount);
            std::snprintf(text, sizeof text, "truth: refuel added=%.1f counted=%d", command.amount, counted ? 1 : 0);
            Note(console, text);
            break;
        }
        case ControlCommand::Transfer:
            events->fuelTransferKg += command.amount;
            std::snprintf(text, sizeof text, "truth: transfer moved=%.1f counted=0", command.amount);
            Note(console, text);
            break;
        case ControlCommand::Reject:
            if (shown.phase != Phase::TaxiOut && static_cast<int>(shown.phase) > static_cast<int>(Phase::TaxiOut)) {
                Fail(console, "control: no take-off roll ahead to reject");
                break;
            }
            ArmRejectedTakeoff(&events->reject, command.amount);
            std::snprintf(text, sizeof text, "control: the next take-off is rejected at %g kt", command.amount);
            Note(console, text);
            break;
        case ControlCommand::Turnaround:
            if (!BeginTurnaround(&events->turnaround, shown)) {
                Fail(console, "control: a turnaround needs the aircraft at the gate with its engines stopped");
                break;
            }
            Note(console, "control: turnaround, the engines are started again");
            break;
        case ControlCommand::Truth:
            events->tellTruth = true;
            break;
        case ControlCommand::Land: {
            if (!LandingAimOpen(*script)) {
                Fail(console, "control: too late to aim this landing: land comes before the last three minutes of "
                              "the approach");
                break;
            }
            events->landing = AimLanding(command.aim, command.amount);
            double lat = TouchdownTruth().latitude, lon = TouchdownTruth().longitude, along = 0.0, across = 0.0;
            ShiftPosition(events->landing, 1.0, &lat, &lon);
            LandingRunwayFrame(lat, lon, &along, &across);
            std::snprintf(text, sizeof text, "control: the next landing touches down %.1f m from the threshold, %.1f m %s",
                          along, std::fabs(across), across < 0.0 ? "left" : "right");
            Note(console, text);
            break;
        }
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

// Feeds the flight record's truth with the frame just shown, and tells what
// there is to tell of it: each case as it ends, and the whole record with
// the message of this frame when it was asked for.
void TellRecordTruths(Console& console, const FlightState& before, const FlightState& now, double wallSeconds,
                      bool messageBuilt, Events* events, RecordTruth* truth) {
    RecordFrame frame;
    frame.state = &now;
    frame.wallSeconds = wallSeconds;
    frame.replay = events->replaying;
    frame.crashed = events->crashed;
    if (OnTheRejectedRoll(events->reject)) {
        frame.roll = events->reject.stage == RejectedTakeoff::Accelerate ? RecordFrame::Takeoff : RecordFrame::Rejected;
    } else if (now.phase == Phase::TakeoffRoll || (now.phase == Phase::Rotation && now.onGround != 0)) {
        frame.roll = RecordFrame::Takeoff;
    } else if (now.phase == Phase::Rollout) {
        frame.roll = RecordFrame::Rollout;
    }
    truth->Frame(frame);

    char text[224];
    const bool flown = now.paused == 0 && now.slew == 0 && !events->replaying && !events->crashed;
    if (flown && before.onGround != 0 && now.onGround == 0 && now.phase == Phase::Rotation) {
        std::snprintf(text, sizeof text,
                      "truth: takeoff zulu=%.3f ias=%.3f pitch=%.3f roll=%.3f heading=%.3f lat=%.7f lon=%.7f "
                      "weight=%.1f fuel=%.1f",
                      now.zuluSeconds, static_cast<double>(now.indicatedKts), static_cast<double>(now.theta),
                      static_cast<double>(now.phi), static_cast<double>(now.psi), now.latitude, now.longitude,
                      static_cast<double>(now.totalKg), static_cast<double>(now.fuelKg));
        // The lift-off's place is the first frame in the air's, as published.
        Note(console, text + RunwayPlaceText(PlaceOnSceneryRunways(now.latitude, now.longitude, now.track), false));
    }
    if (truth->NewLegBegan()) {
        std::snprintf(text, sizeof text, "truth: new leg (turnaround) flight_start_zulu=%.3f", truth->FlightStartZulu());
        Note(console, text);
    }
    if (events->jumped) {
        events->jumped = false;
        const bool counted = truth->Moved(events->jumpedFrom, now);
        const double metres = std::hypot((now.latitude - events->jumpedFrom.latitude) * 111195.0,
                                         (now.longitude - events->jumpedFrom.longitude) * 111195.0 *
                                             std::cos(now.latitude * 0.017453292519943295));
        std::snprintf(text, sizeof text, "truth: reposition moved=%.0f height=%.0f counted=%d", metres,
                      now.elevation - events->jumpedFrom.elevation, counted ? 1 : 0);
        Note(console, text);
    }
    Manoeuvre& m = events->manoeuvre;
    if (m.kind != Manoeuvre::None && m.over) {
        std::snprintf(text, sizeof text, m.kind == Manoeuvre::Bank ? "truth: bank peak=%.3f held=%.3f" : "truth: pull g=%.3f held=%.3f",
                      m.value, m.seconds);
        Note(console, text);
        m = Manoeuvre();
    }
    if (!events->taxiing && !events->taxiTold) {
        events->taxiTold = true;
        std::snprintf(text, sizeof text, "truth: taxi gs=%.3f held=%.3f", events->taxiPeakKts, events->taxiSeconds);
        Note(console, text);
    }
    RejectedTakeoff& r = events->reject;
    if (r.armed && r.stage == RejectedTakeoff::Done && !r.told) {
        r.told = true;
        std::snprintf(text, sizeof text, "truth: rejected takeoff peak_gs=%.3f lined up again", r.peakKts);
        Note(console, text);
    }
    if (messageBuilt && events->tellTruth) {
        events->tellTruth = false;
        std::snprintf(text, sizeof text, "truth: record zulu=%.3f", now.zuluSeconds);
        Note(console, text + truth->Text());
    }
}

// The flight operations as the crew has set them, for the message this
// frame built: its clock as the message writes it (the float the plugin
// reads), the phase, for how long the add-on's datarefs have been there
// since the aircraft last loaded ("none" for the default aircraft and
// before they are), and each member's truth.
void TellOperationsTruth(Console& console, const FlightState& state, const std::string& xplane) {
    std::string phase = PhaseName(state.phase);
    std::replace(phase.begin(), phase.end(), ' ', '_');
    char text[160];
    char since[32] = "none";
    if (addon.registered) {
        std::snprintf(since, sizeof since, "%.2f", addon.clock - std::max(addon.registeredAt, addon.loadedAt));
    }
    std::snprintf(text, sizeof text, "truth: operations zulu=%.3f phase=%s addon_sec=%s ",
                  static_cast<double>(static_cast<float>(state.zuluSeconds)), phase.c_str(), since);
    Note(console, text + OperationsTruthText(TrueOperations(addon.aircraft, state, xplane)));
}

// The stand-in's scenery folder of a run, removed when the run ends.
struct OwnScenery {
    std::string folder;
    ~OwnScenery() { RemoveSceneryFolder(folder); }
};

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

    // The simulator's folder, whose airport files the plugin reads: the
    // stand-in's own scenery, made for this run, or the folder given as it is.
    OwnScenery own;
    std::string sceneryFolder = options.scenery;
    const SceneryLayout layout = options.sceneryLayout == 11 ? SceneryLayout::XPlane11 : SceneryLayout::XPlane12;
    if (sceneryFolder.empty()) {
        std::string error;
        own.folder = MakeSceneryFolder(&error);
        if (own.folder.empty() || !WriteScenery(own.folder, layout, &error)) {
            Fail(console, "scenery: " + error);
            return 1;
        }
        sceneryFolder = own.folder;
    }
    standin::SetSystemPath(sceneryFolder);

    // The simulator's world exists before any plugin starts: the datarefs
    // are published and hold the first moment of the flight.
    standin::PublishXPlaneDatarefs(options.xplane);
    SetRunwaySlope(options.runwaySlope);
    SetFlightStart(options.utcMonth, options.utcDay, options.utcStart, options.utcOffset);
    SetArrival(options.arrivalRunway, options.crosswind,
               options.noFlare ? Flare::None : options.lateFlare ? Flare::Late : Flare::Normal);
    const double cycle = FlightCycleSeconds();
    double script = options.loop ? std::fmod(options.startAt, cycle) : std::min(options.startAt, cycle);
    FlightState state = FlightAt(script);
    ParseAircraft(options.aircraft, &addon.aircraft);
    ApplyAircraft(state, options.xplane);
    Pins pins;
    Events events;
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
    Note(console, "the X-Plane folder is " + sceneryFolder +
                      (own.folder.empty() ? " (as given)"
                                          : layout == SceneryLayout::XPlane11 ? " (the stand-in's scenery, X-Plane 11's layout)"
                                                                              : " (the stand-in's scenery)"));
    if (options.clockGiven) {
        char clock[96];
        const int at = static_cast<int>(options.utcStart);
        std::snprintf(clock, sizeof clock, "the flight starts at %02d-%02dT%02d:%02d:%02dZ, local time UTC%+.2f h",
                      options.utcMonth, options.utcDay, at / 3600, at / 60 % 60, at % 60, options.utcOffset / 3600.0);
        Note(console, clock);
    }
    if (!std::isnan(options.arrivalRunway) || options.crosswind != 0.0 || options.noFlare || options.lateFlare) {
        char arrival[128];
        std::snprintf(arrival, sizeof arrival,
                      "the arrival runway's bearing is %.1f, a crosswind of %+.1f kt, %s; the touch at %.2f s",
                      LandingRunwayAzimuth(), options.crosswind, options.noFlare ? "no flare" : options.lateFlare ? "a late flare" : "flared",
                      TouchdownScriptSeconds());
        Note(console, arrival);
    }
    if (addon.aircraft != Aircraft::Default) {
        char text[128];
        std::snprintf(text, sizeof text, "flying the add-on %s: its datarefs come %g s after it has loaded",
                      AircraftOptionName(addon.aircraft), kAddonRegisterSeconds);
        Note(console, text);
    }
    if (options.runwaySlope != 0.0) {
        char slope[64];
        std::snprintf(slope, sizeof slope, "the arrival runway rises %+.2f %%", options.runwaySlope);
        Note(console, slope);
    }
    // Said once it is so: the plugin has started and is enabled.
    Note(console, std::string("the plugin serves ws://127.0.0.1:") + std::to_string(kPluginPort) +
                      " while this runs; Ctrl-C stops it");
    Note(console, Hms(state.scriptSeconds) + " " + PhaseName(state.phase));
    // The plugin's first flight begins with its start, where the aircraft is.
    RecordTruth truth;
    truth.Begin(state.zuluSeconds);
    double lastTable = state.flightSeconds;  // the script's clock on the last frame it was shown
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
        while (!quit && NextControlLine(&line)) {
            quit = !Obey(console, line, &pins, &events, &script, &plugin, state, &truth, options.xplane);
            // A new flight sets the clock where its script has it.
            if (events.newFlight) lastTable = FlightAt(script).flightSeconds;
            events.newFlight = false;
        }

        double frameSeconds = period;
        if (options.frames == 0) {
            // Real time: the frame lasts as long as it really took, as in the
            // simulator, but a stall is not caught up in one giant step.
            frameSeconds = std::min(0.25, std::chrono::duration<double>(now - last).count());
        }
        last = now;

        // No frame shows more than a frame period of flight: sped up, the
        // wall frame's flight is cut into that many frames, each calling the
        // plugin, as a faster computer would. A watcher that follows the
        // frames then sees the same flight at every time factor.
        const bool paused = events.pauseLeft > 0.0;
        const double flight = paused ? 0.0 : frameSeconds * options.timeFactor;
        const int parts = std::max(1, static_cast<int>(std::ceil(flight / period - 1e-9)));
        if (paused) events.pauseLeft -= frameSeconds;
        bool pauseBegun = false;
        for (int part = 0; part < parts && !pauseBegun && !(options.frames > 0 && frames >= options.frames); ++part) {
            const double step = flight / parts;
            // A fast taxi speeds up, holds and slows down again.
            double taxiRate = 1.0;
            if (events.taxiing) {
                events.taxiAt += step;
                const double ramp = kTaxiRampSeconds, t = events.taxiAt, hold = events.taxiSeconds;
                const double share = t < ramp ? t / ramp : t <= ramp + hold ? 1.0 : (2.0 * ramp + hold - t) / ramp;
                // The script's speed of the last frame: a frame late, by
                // hundredths of a knot while it speeds up.
                const double target = std::clamp(events.taxiKts / std::max(events.scriptKts, 1.0), 0.2, 20.0);
                if (share <= 0.0) {
                    events.taxiing = false;
                } else {
                    taxiRate = share == 1.0 ? target : 1.0 + (target - 1.0) * share;
                }
            }
            const bool rejecting = RejectingTakeoff(events.reject);
            const double rate = events.compressSim * events.compressGround * taxiRate;
            if (events.replaying) {
                events.replayAt += step;
                if (events.replayAt >= script) {
                    events.replaying = false;
                    Note(console, Hms(script) + " replay over");
                }
            } else if (!events.crashed && !rejecting) {  // a rejected roll holds the script where the roll began
                script += step * rate;
                if (script >= cycle) {
                    if (options.loop) {
                        script = std::fmod(script, cycle);
                        Note(console, "the flight starts again");
                    } else {
                        script = cycle;
                    }
                }
            }
            const FlightState before = state;
            if (events.crashed) {
                state = events.wreck;
            } else if (events.replaying) {
                state = FlightAt(events.replayAt);
                ShiftPosition(events.landing, LandingShiftShare(events.replayAt), &state.latitude, &state.longitude);
            } else {
                state = FlightAt(script);
                ShiftPosition(events.landing, LandingShiftShare(script), &state.latitude, &state.longitude);
                events.scriptKts = state.groundMps * 1.943844;
                // The aircraft's clock: as the script's, but for what it
                // runs through while the script waits or speeds.
                const double tableStep = state.flightSeconds - lastTable;
                lastTable = state.flightSeconds;
                double clockStep = tableStep / (events.compressGround * taxiRate);
                if (rejecting || events.jumped) clockStep = step * events.compressSim;
                events.clockOffset += clockStep - tableStep;
                if (events.compressLeft > 0.0) {
                    events.compressLeft -= clockStep;
                    if (events.compressLeft <= 0.0) {
                        events.compressSim = events.compressGround = 1;
                        Note(console, Hms(script) + " time compression over");
                    }
                }
                ApplyRejectedTakeoff(&events.reject, &state, step);
                ApplyBounce(&events.bounce, &state);
                if (events.liftLeft > 0.0) {
                    // A hand's breadth off the ground, the tyres off it.
                    events.liftLeft -= step;
                    const double ground = state.elevation - state.yAgl;
                    state.onGround = 0;
                    state.yAgl = static_cast<float>(kTyreRestMetres + 0.1);
                    state.elevation = ground + state.yAgl;
                    state.tyreDeflection = 0.0f;
                }
                if (events.chatterLeft > 0 && state.onGround != 0) {
                    // The flag alone: the height and the tyres stay as on the gear.
                    if (events.chatterNext < 0.0) {
                        events.chatterNext = script + 0.3;
                    } else if (script >= events.chatterNext) {
                        state.onGround = 0;
                        events.chatterNext += 0.2;
                        if (--events.chatterLeft == 0) {
                            char text[128];
                            std::snprintf(text, sizeof text,
                                          "truth: chatter flickers=%d on the gear, no bounce", events.chatterCount);
                            Note(console, text);
                        }
                    }
                }
                if (options.pauseAtContact > 0.0 && !events.pausedAtContact && before.onGround == 0 &&
                    state.onGround != 0 && state.phase == Phase::Rollout) {
                    // Flown to the ground, then paused on that same frame:
                    // the rest of the wall frame's flight is not flown.
                    events.pausedAtContact = true;
                    events.pauseLeft = options.pauseAtContact;
                    pauseBegun = true;
                    state.paused = 1;
                    Note(console, Hms(script) + " paused on the landing's first frame on the ground");
                }
            }
            if (paused) state.paused = 1;
            ApplyManoeuvre(&events.manoeuvre, &state, step);
            ApplyTurnaround(&events.turnaround, &state, step);
            if (taxiRate != 1.0 && state.onGround != 0) {
                state.groundMps = static_cast<float>(state.groundMps * taxiRate);
                state.trueMps = static_cast<float>(state.trueMps * taxiRate);
                state.indicatedKts = static_cast<float>(state.indicatedKts * taxiRate);
                state.mach = static_cast<float>(state.mach * taxiRate);
                events.taxiPeakKts = std::max(events.taxiPeakKts, state.groundMps * 1.943844);
            }
            state.simSpeed *= events.compressSim;
            state.groundSpeed = events.compressGround;
            state.fuelKg += static_cast<float>(events.fuelAddedKg);
            state.totalKg += static_cast<float>(events.fuelAddedKg);
            state.fuelTransferKg = static_cast<float>(events.fuelTransferKg);
            if (events.clockOffset != 0.0) {
                state.flightSeconds += events.clockOffset;
                SetFlightClock(state);
            }
            if (addon.aircraft != Aircraft::Default && !addon.registered && addon.clock >= kAddonRegisterSeconds) {
                RegisterAddonDatarefs(addon.aircraft, state);
                addon.registered = true;
                addon.registeredAt = addon.clock;
                Note(console, Hms(state.scriptSeconds) + " " + AircraftOptionName(addon.aircraft) +
                                  " has registered its datarefs");
            }
            ApplyAircraft(state, options.xplane);
            standin::SetInt(kReplayPath, events.replaying ? 1 : 0);
            standin::SetInt(kCrashedPath, events.crashed ? 1 : 0);
            ApplyPins(pins);

            // A tick that built a message read the aircraft's type, which an idle
            // tick and the plugin's per-frame touchdown watcher never read.
            const long readsBefore = standin::ReadsOf(kSampledOnlyPath);
            standin::RunFrame(frameSeconds / parts);
            addon.clock += frameSeconds / parts;
            const bool built = standin::ReadsOf(kSampledOnlyPath) > readsBefore;
            if (built) ++messages;
            ++frames;
            DrainLog(console);
            if (built && options.tellOperations) TellOperationsTruth(console, state, options.xplane);
            ReportChanges(console, before, state);
            if (!events.replaying && !events.crashed && before.phase == Phase::Approach &&
                state.phase == Phase::Rollout) {
                TellTouchdownTruth(console, events.clockOffset, events.landing);
            }
            TellRecordTruths(console, before, state, frameSeconds / parts, built, &events, &truth);
            if (events.bounce.back && !events.bounce.told) {
                events.bounce.told = true;
                char text[96];
                std::snprintf(text, sizeof text, "truth: bounce back on the ground fpm=%.1f after %.2f s",
                              static_cast<double>(events.bounce.returnFpm), events.bounce.airborneSeconds);
                Note(console, text);
            }
        }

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
    if (!options.writeScenery.empty()) {
        const simhost::SceneryLayout layout =
            options.sceneryLayout == 11 ? simhost::SceneryLayout::XPlane11 : simhost::SceneryLayout::XPlane12;
        if (!simhost::WriteScenery(options.writeScenery, layout, &error)) {
            std::fprintf(stderr, "simhost: scenery: %s\n", error.c_str());
            return 1;
        }
        return 0;
    }
    return Run(options);
}
