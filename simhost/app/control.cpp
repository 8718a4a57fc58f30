#include "control.h"

#include <charconv>
#include <cstdio>
#include <cmath>
#include <deque>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>

#include "options.h"
#include "platform.h"

namespace simhost {

namespace {

int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// The lines the reader has read and the main loop has not yet taken. Made
// once and never destroyed: the reader thread is still blocked in its read
// when the program ends, and must not wake up to a destroyed mutex.
struct LineQueue {
    std::mutex lock;
    std::deque<std::string> lines;
};
LineQueue* const queue = new LineQueue;

void ReadLines() {
    std::string pending;
    char buffer[4096];
    for (;;) {
        const long n = ReadStandardInput(buffer, sizeof buffer);
        // The end of the input ends control, not the program: a test may
        // close its pipe and let --duration end the run.
        if (n <= 0) return;
        pending.append(buffer, static_cast<std::size_t>(n));
        std::size_t end;
        while ((end = pending.find('\n')) != std::string::npos) {
            std::string line = pending.substr(0, end);
            pending.erase(0, end + 1);
            if (!line.empty() && line.back() == '\r') line.pop_back();  // a line from Windows
            std::lock_guard<std::mutex> hold(queue->lock);
            queue->lines.push_back(std::move(line));
        }
    }
}

bool Seconds(const std::string& text, double low, double high, double* out) {
    double v = 0.0;
    const std::from_chars_result r = std::from_chars(text.data(), text.data() + text.size(), v);
    if (text.empty() || r.ec != std::errc() || r.ptr != text.data() + text.size() || !(v >= low && v <= high)) {
        return false;
    }
    *out = v;
    return true;
}

}  // namespace

bool Unescape(const std::string& text, std::string* bytes, std::string* error) {
    bytes->clear();
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c != '\\') {
            bytes->push_back(c);
            continue;
        }
        if (++i == text.size()) {
            *error = "a lone \\ at the end";
            return false;
        }
        switch (text[i]) {
            case 'n': bytes->push_back('\n'); break;
            case 'r': bytes->push_back('\r'); break;
            case 't': bytes->push_back('\t'); break;
            case '\\': bytes->push_back('\\'); break;
            case 'x': {
                const int high = i + 1 < text.size() ? HexDigit(text[i + 1]) : -1;
                const int low = i + 2 < text.size() ? HexDigit(text[i + 2]) : -1;
                if (high < 0 || low < 0) {
                    *error = "\\x needs two hex digits";
                    return false;
                }
                bytes->push_back(static_cast<char>(high * 16 + low));
                i += 2;
                break;
            }
            default:
                *error = std::string("unknown escape \\") + text[i];
                return false;
        }
    }
    return true;
}

bool ParseControlLine(const std::string& line, ControlCommand* command, std::string* error) {
    const std::size_t verbEnd = line.find(' ');
    const std::string verb = line.substr(0, verbEnd);
    const std::string rest = verbEnd == std::string::npos ? std::string() : line.substr(verbEnd + 1);
    if (verb == "quit" && rest.empty()) {
        command->kind = ControlCommand::Quit;
        return true;
    }
    if (verb == "unset" && !rest.empty() && rest.find(' ') == std::string::npos) {
        command->kind = ControlCommand::Unset;
        command->path = rest;
        return true;
    }
    if (verb == "bounce") {
        command->kind = ControlCommand::Bounce;
        command->fpm = 0.0f;
        command->seconds = 0.0;
        if (rest.empty()) return true;
        const std::size_t space = rest.find(' ');
        const std::string rate = rest.substr(0, space);
        // A sink rate the gear could survive, either sign: the aircraft sinks.
        float fpm = 0.0f;
        const std::from_chars_result r = std::from_chars(rate.data(), rate.data() + rate.size(), fpm);
        if (r.ec != std::errc() || r.ptr != rate.data() + rate.size() ||
            !(std::fabs(fpm) >= 1.0f && std::fabs(fpm) <= 2000.0f)) {
            *error = "bounce takes a sink rate of 1 to 2000 feet per minute";
            return false;
        }
        command->fpm = fpm;
        if (space == std::string::npos) return true;
        if (!Seconds(rest.substr(space + 1), 0.05, 5.0, &command->seconds)) {
            *error = "bounce takes 0.05 to 5 seconds in the air after its sink rate";
            return false;
        }
        return true;
    }
    if (verb == "chatter") {
        command->kind = ControlCommand::Chatter;
        command->count = 12;
        if (rest.empty()) return true;
        int n = 0;
        const std::from_chars_result r = std::from_chars(rest.data(), rest.data() + rest.size(), n);
        if (r.ec != std::errc() || r.ptr != rest.data() + rest.size() || n < 1 || n > 100) {
            *error = "chatter takes 1 to 100 flickers";
            return false;
        }
        command->count = n;
        return true;
    }
    const struct {
        const char* verb;
        ControlCommand::Kind kind;
        double low, high;
    } timed[] = {{"lift", ControlCommand::Lift, 0.01, 5.0},
                 {"pause", ControlCommand::Pause, 0.01, 3600.0},
                 {"replay", ControlCommand::Replay, 0.1, 3600.0}};
    for (const auto& t : timed) {
        if (verb != t.verb) continue;
        command->kind = t.kind;
        if (!Seconds(rest, t.low, t.high, &command->seconds)) {
            char text[96];
            std::snprintf(text, sizeof text, "%s takes %g to %g seconds", t.verb, t.low, t.high);
            *error = text;
            return false;
        }
        return true;
    }
    if (verb == "jump" || verb == "newflight") {
        command->kind = verb == "jump" ? ControlCommand::Jump : ControlCommand::NewFlight;
        command->time = 0.0;
        if (rest.empty() && verb == "newflight") return true;
        if (!ParseScriptTime(rest, &command->time)) {
            *error = verb + " takes a moment of the flight: seconds or HH:MM:SS";
            return false;
        }
        return true;
    }
    // The flight record's cases: a number (and seconds) each.
    const struct {
        const char* verb;
        ControlCommand::Kind kind;
        double low, high;      // of the amount
        double lowS, highS;    // of the seconds after it; 0, 0: none
        const char* what;
    } amounts[] = {
        {"bank", ControlCommand::Bank, -90.0, 90.0, 0.01, 60.0, "bank takes -90 to 90 degrees and 0.01 to 60 seconds"},
        {"pull", ControlCommand::Pull, -2.0, 5.0, 0.01, 60.0, "pull takes a load factor of -2 to 5 g and 0.01 to 60 seconds"},
        {"taxi", ControlCommand::Taxi, 1.0, 60.0, 0.1, 600.0, "taxi takes 1 to 60 knots and 0.1 to 600 seconds"},
        {"refuel", ControlCommand::Refuel, 1.0, 50000.0, 0.0, 0.0, "refuel takes 1 to 50000 kg"},
        {"transfer", ControlCommand::Transfer, 1.0, 5000.0, 0.0, 0.0, "transfer takes 1 to 5000 kg"},
        {"reject", ControlCommand::Reject, 41.0, 140.0, 0.0, 0.0, "reject takes 41 to 140 knots"},
    };
    for (const auto& a : amounts) {
        if (verb != a.verb) continue;
        command->kind = a.kind;
        const std::size_t space = rest.find(' ');
        const bool withSeconds = a.highS > 0.0;
        if ((space == std::string::npos) == withSeconds || !Seconds(rest.substr(0, space), a.low, a.high, &command->amount) ||
            (withSeconds && !Seconds(rest.substr(space + 1), a.lowS, a.highS, &command->seconds))) {
            *error = a.what;
            return false;
        }
        return true;
    }
    if (verb == "land") {
        command->kind = ControlCommand::Land;
        const std::size_t space = rest.find(' ');
        const std::string aim = rest.substr(0, space);
        const bool known = aim == "short" || aim == "right" || aim == "left";
        if (!known || space == std::string::npos || !Seconds(rest.substr(space + 1), 0.0, 3000.0, &command->amount)) {
            *error = "land takes short, right or left and 0 to 3000 metres";
            return false;
        }
        command->aim = aim == "short" ? ControlCommand::Short : aim == "right" ? ControlCommand::Right : ControlCommand::Left;
        return true;
    }
    if (verb == "compress") {
        // Whole multipliers: ground_speed is an int, and the float beside it
        // must say the same.
        command->kind = ControlCommand::Compress;
        const std::size_t first = rest.find(' ');
        const std::size_t second = first == std::string::npos ? first : rest.find(' ', first + 1);
        double sim = 0.0, ground = 0.0;
        if (second == std::string::npos || !Seconds(rest.substr(0, first), 1.0, 16.0, &sim) ||
            !Seconds(rest.substr(first + 1, second - first - 1), 1.0, 16.0, &ground) || sim != std::floor(sim) ||
            ground != std::floor(ground) || !Seconds(rest.substr(second + 1), 0.1, 36000.0, &command->seconds)) {
            *error = "compress takes a sim rate and a distance multiplier, whole numbers 1 to 16, and 0.1 to 36000 seconds";
            return false;
        }
        command->simSpeed = static_cast<int>(sim);
        command->groundSpeed = static_cast<int>(ground);
        return true;
    }
    if ((verb == "turnaround" || verb == "truth") && rest.empty()) {
        command->kind = verb == "truth" ? ControlCommand::Truth : ControlCommand::Turnaround;
        return true;
    }
    if (verb == "crash" && rest.empty()) {
        command->kind = ControlCommand::Crash;
        return true;
    }
    if (verb == "set") {
        const std::size_t pathEnd = rest.find(' ');
        if (pathEnd == 0 || pathEnd == std::string::npos) {
            *error = "set needs a path and a value";
            return false;
        }
        command->kind = ControlCommand::Set;
        command->path = rest.substr(0, pathEnd);
        return Unescape(rest.substr(pathEnd + 1), &command->value, error);
    }
    *error = "not a command (set PATH VALUE, unset PATH, bounce [FPM [S]], chatter [N], lift S, pause S, replay S, jump TIME, "
             "newflight [TIME], crash, bank DEG S, pull G S, taxi KTS S, compress SIM GROUND S, refuel KG, "
             "transfer KG, reject KTS, turnaround, truth, land short|right|left M, quit)";
    return false;
}

void StartControlInput() {
    std::thread(ReadLines).detach();
}

bool NextControlLine(std::string* line) {
    std::lock_guard<std::mutex> hold(queue->lock);
    if (queue->lines.empty()) return false;
    *line = std::move(queue->lines.front());
    queue->lines.pop_front();
    return true;
}

}  // namespace simhost
