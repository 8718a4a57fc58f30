/*
 * Turns the command line into an Options value, or into one error message, and holds the text that
 * --help describes. ParseOptions starts from a default Options and walks the arguments once, with
 * a chain of name tests choosing the field to fill. Values pass through small local helpers that
 * fetch the text and, for numbers, hand it to Number, which checks syntax and range. Clock times
 * and dates have parsers of their own, and ParseScriptTime stands outside the unnamed namespace,
 * so other code can use it too. The first bad argument ends the walk, and the one rule that
 * concerns two options together is tested after it.
 */
#include "options.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <algorithm>
#include <vector>

#include "addons.h"
#include "standin.h"


namespace simhost {

// Kept by hand beside the parser: the ranges and defaults quoted here are not derived from the
// code, so a limit changed in ParseOptions has to be changed here as well. The doubled backslashes
// near the end print as single ones, so the reader sees the escapes as they are typed.
const char* const kUsage =
    "usage: simhost [options]\n"
    "\n"
    "Plays the simulator for the Vantorra ACARS Bridge plugin: loads the plugin file,\n"
    "starts and enables it, and flies a built-in flight (LSZH to EDDL in a Boeing\n"
    "737-800) while the plugin serves it on ws://127.0.0.1:49100. Ctrl-C stops it.\n"
    "\n"
    "  --plugin PATH       the plugin file (default: the built one, found from the\n"
    "                      program's folder or the current one upwards under\n"
    "                      plugin/bin/VantorraBridge/<platform>/VantorraBridge.xpl)\n"
    "  --xplane VERSION    publish the datarefs of that X-Plane version, with its\n"
    "                      types and array sizes: 12 (12.1.0, the default), 11\n"
    "                      (11.40), or any version of the stand-in's list,\n"
    "                      11.00 to 12.1.0\n"
    "  --time-factor F     script seconds per second, above 0 (default 1; 60 flies\n"
    "                      the whole flight, about an hour, in about a minute)\n"
    "  --start-at TIME     begin that far into the flight: seconds, or HH:MM:SS as\n"
    "                      the phase lines give it\n"
    "  --duration SECONDS  stop by itself after that many seconds\n"
    "  --loop              fly again after the flight ends (else stay parked)\n"
    "  --fps N             frames per second (default 60); a frame never shows\n"
    "                      more than 1/N s of flight, so at a higher time factor\n"
    "                      the plugin is called on more frames, not longer ones\n"
    "  --frames N          run exactly N frames as fast as possible, as if 1/fps s\n"
    "                      of wall time passed between them\n"
    "  --runway-slope PCT  the arrival runway rises PCT percent along its length\n"
    "                      (negative: falls), -2 to 2 (default 0)\n"
    "  --utc-start MM-DDTHH:MM[:SS]\n"
    "                      the simulator's UTC date and time at the start of the\n"
    "                      flight (default 06-15T06:40), in a year without a\n"
    "                      29th of February; 12-31T23:30 flies over midnight and\n"
    "                      the year's end\n"
    "  --utc-offset HOURS  the aircraft's time zone: hours ahead of UTC, negative\n"
    "                      west of Greenwich, -14 to 14 (default 2); the local\n"
    "                      date datarefs follow it, the UTC ones (12.1.0 only)\n"
    "                      do not\n"
    "  --arrival-runway DEG the arrival runway's true bearing, 0 to 360 (default:\n"
    "                      EDDL 05R's as the scenery has it, 52.8); turned, the\n"
    "                      runway is the stand-in's own about 05R's threshold,\n"
    "                      not the files'; 358 or 2 put a crab across north\n"
    "  --crosswind KT      wind across the arrival runway near the ground, knots,\n"
    "                      -30 to 30, from the right when positive (default 0): the\n"
    "                      approach is flown crabbed into it down to the touch\n"
    "  --no-flare          hold a steady 300 fpm sink from 30 ft onto the runway\n"
    "  --late-flare        hold off the flare to 16 ft: the sink still eases by\n"
    "                      300 fpm a second as the wheels touch\n"
    "  --pause-at-contact S pause for S seconds on the landing's first frame on\n"
    "                      the ground, flown and then paused\n"
    "  --aircraft NAME     fly an add-on aircraft: default (X-Plane's own datarefs),\n"
    "                      zibo (the Zibo 737-800) or toliss-a20n (the ToLiss\n"
    "                      A320neo); an add-on registers its own datarefs 3 s\n"
    "                      after it loads and its crew works its own switches\n"
    "  --tell-operations   with each message the plugin builds, tell the flight\n"
    "                      operations' truth on standard error\n"
    "  --set PATH=VALUE    pin a dataref to a value (again and again)\n"
    "  --scenery DIR       tell the plugin this X-Plane folder, as it is (a broken\n"
    "                      or missing one too), instead of the stand-in's own\n"
    "                      scenery folder made for the run and removed after it\n"
    "  --scenery-layout N  the own folder as X-Plane 12 (the default) or 11 lays\n"
    "                      out its airport files\n"
    "  --write-scenery DIR write the stand-in's scenery folder into DIR and exit\n"
    "  --control           read commands from standard input:\n"
    "                        set PATH VALUE   pin PATH to VALUE (rest of the line)\n"
    "                        unset PATH       let the flight drive it again\n"
    "                        bounce [FPM [S]] on the next frame on the ground, leave\n"
    "                                         it for S seconds (default 0.6) and touch\n"
    "                                         again at FPM (default 120); S of 0.3 or\n"
    "                                         less is a skip\n"
    "                        chatter [N]      on the ground, N (default 12) single\n"
    "                                         frames with the ground flag off, 0.2 s\n"
    "                                         apart, the gear staying on the ground\n"
    "                        lift S           the wheels leave the ground for S seconds\n"
    "                                         (a bump while taxiing)\n"
    "                        pause S          pause the simulator for S seconds\n"
    "                        replay S         play the last S seconds again as a\n"
    "                                         replay, then fly on from where it began\n"
    "                        jump TIME        move the aircraft to that moment of the\n"
    "                                         flight with no message (as the map does)\n"
    "                        newflight [TIME] load the flight anew at TIME (default 0):\n"
    "                                         the plane and airport loaded messages\n"
    "                        crash            crash where the aircraft is (has_crashed,\n"
    "                                         the crash message) until a newflight\n"
    "                        bank DEG S       bank to DEG degrees and hold it S seconds\n"
    "                        pull G S         a load factor of G for S seconds\n"
    "                        taxi KTS S       taxi at KTS knots for S seconds\n"
    "                        compress SIM GROUND S\n"
    "                                         sim rate times SIM and the distance\n"
    "                                         multiplier GROUND for S seconds of the\n"
    "                                         aircraft's clock (whole numbers)\n"
    "                        refuel KG        KG of fuel appear in the tanks at once\n"
    "                        transfer KG      KG of fuel move from the right wing tank\n"
    "                                         to the left one\n"
    "                        reject KTS       reject the next take-off at KTS knots,\n"
    "                                         taxi back and line up again\n"
    "                        turnaround       start the engines again at the gate\n"
    "                        truth            tell the flight record's truth with the\n"
    "                                         next message\n"
    "                        land short M     the next landing touches down M metres\n"
    "                                         short of the landing threshold\n"
    "                        land right M     ... M metres right of the centreline\n"
    "                        land left M      ... M metres left of it (all three\n"
    "                                         before the last 3 minutes to the touch)\n"
    "                        quit             stop and exit\n"
    "                      values take the escapes \\n \\r \\t \\\\ \\xHH; TIME is\n"
    "                      seconds or HH:MM:SS\n"
    "  --quiet             no status line or phase lines on standard error\n"
    "  --help              this text\n"
    "\n"
    "The plugin's log lines go to standard output. Exit status: 0 after a stop,\n"
    "1 when the plugin cannot be loaded, started or enabled, 2 for a bad command line.\n";

namespace {

// Formats a range limit for an error message. %g drops trailing zeros and keeps six significant
// digits, so 10000 prints as "10000" and 1e9 as "1e+09"; at that length the result fits the buffer
// easily.
std::string Text(double v) {
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%g", v);
    return buffer;
}

// Accepts text only if the whole of it is one finite number within low to high, both ends
// included. *value is written on success alone, so a caller's default survives a failure. The
// syntax is strtod's, so "1e3" and leading blanks pass too.
bool Number(const std::string& text, double low, double high, double* value) {
    // strtod would read nothing from an empty string and return 0 with end at the text's end,
    // which the test below would take for a valid 0.
    if (text.empty()) return false;
    char* end = nullptr;
    // strtod sets errno on a range error but does not clear it on success, so a value left from an
    // earlier call would make a good number fail.
    errno = 0;
    const double v = std::strtod(text.c_str(), &end);
    // The end test refuses trailing characters, as in "5x". A NaN has to be caught by isfinite,
    // because both range comparisons are false for it.
    if (errno != 0 || end != text.c_str() + text.size() || !std::isfinite(v) || v < low || v > high) return false;
    *value = v;
    return true;
}

// "MM-DDTHH:MM" or "MM-DDTHH:MM:SS", a date of a year without a 29th of
// February.
bool ParseUtcStart(const std::string& text, int* month, int* day, double* seconds) {
    // February has 28 days here, so 02-29 is refused by the same day test that refuses 04-31.
    static const int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    int mo = 0, d = 0, h = 0, mi = 0, s = 0, used = 0;
    const char* c = text.c_str();
    // %n stores how many characters were read and does not count as a field, so a full match
    // returns 4. For "06-15T06:40" used becomes 11. %2d takes at most two characters but is
    // content with one, so "6-5T6:40" is read as well.
    int fields = std::sscanf(c, "%2d-%2dT%2d:%2d%n", &mo, &d, &h, &mi, &used);
    if (fields != 4) return false;
    // With nothing after the minutes this reads the string's terminating zero, and the seconds
    // stay 0.
    if (c[used] == ':') {
        int more = 0;
        // The colon promises seconds, so "06-15T06:40:" fails here. The count starts from this
        // second scan's own beginning and is therefore added to used, giving 14 for
        // "06-15T06:40:30".
        if (std::sscanf(c + used, ":%2d%n", &s, &more) != 1) return false;
        used += more;
    }
    // Everything must have been consumed: "06-15T06:405" stops after 11 of its 12 characters and
    // is refused.
    if (static_cast<std::size_t>(used) != text.size()) return false;
    // The lower bounds matter because %2d also reads a sign, so "-5" arrives as a negative number.
    // The month is tested before it indexes kDays.
    if (mo < 1 || mo > 12 || d < 1 || d > kDays[mo - 1] || h < 0 || h > 23 || mi < 0 || mi > 59 || s < 0 || s > 59) {
        return false;
    }
    *month = mo;
    *day = d;
    *seconds = h * 3600.0 + mi * 60.0 + s;
    return true;
}

}  // namespace

// Seconds ("1466", "1466.5") or the program's own clock ("00:24:26").
bool ParseScriptTime(const std::string& text, double* seconds) {
    // Without a colon the text is plain seconds, and fractions are allowed, unlike in the clock
    // form below.
    if (text.find(':') == std::string::npos) return Number(text, 0.0, 1e7, seconds);
    double total = 0.0;
    std::size_t at = 0;
    // Exactly three parts: the first two must end at a colon and the last runs to the end of the
    // text. A fourth part, as in "1:2:3:4", leaves "3:4" as the last piece, which Number refuses.
    for (int part = 0; part < 3; ++part) {
        const std::size_t colon = part < 2 ? text.find(':', at) : text.size();
        if (colon == std::string::npos) return false;
        double v = 0.0;
        const std::string piece = text.substr(at, colon - at);
        // Each piece must be a whole number, and an empty one fails in Number. Only the hours may
        // exceed 59.
        if (!Number(piece, 0.0, part == 0 ? 2777.0 : 59.0, &v) || v != std::floor(v)) return false;
        // Each step moves the sum up one unit: "00:24:26" goes 0, then 24, then 24 * 60 + 26 =
        // 1466.
        total = total * 60.0 + v;
        at = colon + 1;
    }
    *seconds = total;
    return true;
}

// Returns true with *options filled, or false with *error set; after false, *options may be half
// filled and should not be used. An option given twice takes its last value, except --set, which
// adds up.
bool ParseOptions(int argc, const char* const* argv, Options* options, std::string* error) {
    *options = Options();
    // Starts after the program's name. The index also moves inside take, when a value is an
    // argument of its own.
    for (int i = 1; i < argc; ++i) {
        std::string name = argv[i];
        std::string value;
        bool hasValue = false;
        const std::size_t equals = name.find('=');
        // Only names beginning with "--" are split, and at the first equals sign, so "--set=a/b=1"
        // gives the name "--set" and the value "a/b=1".
        if (name.rfind("--", 0) == 0 && equals != std::string::npos) {
            value = name.substr(equals + 1);
            name = name.substr(0, equals);
            // Kept apart from the value itself, because "--plugin=" gives an empty value and must
            // not swallow the next argument instead.
            hasValue = true;
        }
        // For options that are switches: "--loop=1" is an error rather than a value silently
        // dropped.
        auto flag = [&]() {
            if (hasValue) *error = name + " takes no value";
            return !hasValue;
        };
        // Leaves the option's text in value, from after the equals sign or from the next argument.
        // On failure value stays empty, so a branch that goes on to look at it must test ok first,
        // or it would replace this error with its own.
        auto take = [&]() {
            if (!hasValue) {
                if (i + 1 >= argc) {
                    *error = name + " needs a value";
                    return false;
                }
                // Takes the next argument whatever it looks like. This lets "--crosswind -10"
                // work, and it also means "--plugin --quiet" takes "--quiet" as the path.
                value = argv[++i];
            }
            return true;
        };
        // Fetches and checks in one step. The limits passed in also make the message, so "--fps x"
        // reports: '--fps: 'x' is not a number from 1 to 1000'.
        auto number = [&](double low, double high, double* out) {
            if (!take()) return false;
            if (Number(value, low, high, out)) return true;
            *error = name + ": '" + value + "' is not a number from " + Text(low) + " to " + Text(high);
            return false;
        };

        // Several branches store their field even when ok has become false; the test after the
        // chain then returns false, so the stored value does not count.
        bool ok = true;
        if (name == "--plugin") {
            ok = take();
            if (ok && value.empty()) {
                *error = "--plugin needs a path";
                ok = false;
            }
            options->plugin = value;
        } else if (name == "--time-factor") {
            // Number's range includes its ends, so 0 gets through here and needs the separate test
            // below.
            ok = number(0.0, 10000.0, &options->timeFactor);
            // 0 would freeze the flight with nothing to say so.
            if (ok && !(options->timeFactor > 0.0)) {
                *error = "--time-factor must be above 0";
                ok = false;
            }
        } else if (name == "--xplane") {
            ok = take();
            // The short forms "12" and "11" become full versions before the lookup, while the
            // error message quotes what was typed.
            const std::string version = value == "12" ? "12.1.0" : value == "11" ? "11.40" : value;
            const std::vector<std::string> known = standin::XPlaneVersions();
            if (ok && std::find(known.begin(), known.end(), version) == known.end()) {
                *error = "--xplane: no datarefs known for X-Plane '" + value + "' (11, 12, or one of";
                for (const std::string& v : known) *error += " " + v;
                *error += ")";
                ok = false;
            }
            options->xplane = version;
        } else if (name == "--start-at") {
            ok = take();
            if (ok && !ParseScriptTime(value, &options->startAt)) {
                *error = "--start-at: '" + value + "' is neither seconds nor HH:MM:SS";
                ok = false;
            }
        } else if (name == "--duration") {
            ok = number(0.001, 1e9, &options->duration);
        } else if (name == "--runway-slope") {
            ok = number(-2.0, 2.0, &options->runwaySlope);
        } else if (name == "--utc-start") {
            ok = take();
            // The three fields are written together, and only after the whole text has passed, so
            // a bad date leaves the defaults in place.
            if (ok && !ParseUtcStart(value, &options->utcMonth, &options->utcDay, &options->utcStart)) {
                *error = "--utc-start: '" + value + "' is no MM-DDTHH:MM[:SS] of a year without a 29 February";
                ok = false;
            }
            // Records that a clock option was given at all, which the values cannot show when they
            // equal the defaults. --utc-offset sets it too.
            options->clockGiven = true;
        } else if (name == "--utc-offset") {
            double hours = 0.0;
            ok = number(-14.0, 14.0, &hours);
            // Typed in hours but stored in seconds: 2 becomes 7200, and -3.5 becomes -12600.
            options->utcOffset = hours * 3600.0;
            options->clockGiven = true;
        } else if (name == "--arrival-runway") {
            // 0 and 360 are both accepted and kept as typed, not folded into one.
            ok = number(0.0, 360.0, &options->arrivalRunway);
        } else if (name == "--scenery" || name == "--write-scenery") {
            // Both folder options share their checks; the conditional at the end yields the field
            // itself, so the assignment goes to whichever one was named.
            ok = take();
            if (ok && value.empty()) {
                *error = name + " needs a folder";
                ok = false;
            }
            (name == "--scenery" ? options->scenery : options->writeScenery) = value;
        } else if (name == "--scenery-layout") {
            ok = take();
            if (ok && value != "11" && value != "12") {
                *error = "--scenery-layout: '" + value + "' is neither 11 nor 12";
                ok = false;
            }
            // Anything but "11" maps to 12, which is right only because the test above has already
            // refused other text.
            options->sceneryLayout = value == "11" ? 11 : 12;
        } else if (name == "--crosswind") {
            ok = number(-30.0, 30.0, &options->crosswind);
        } else if (name == "--no-flare") {
            ok = flag();
            options->noFlare = true;
        } else if (name == "--late-flare") {
            ok = flag();
            options->lateFlare = true;
        } else if (name == "--pause-at-contact") {
            ok = number(0.001, 600.0, &options->pauseAtContact);
        } else if (name == "--fps") {
            ok = number(1.0, 1000.0, &options->fps);
        } else if (name == "--frames") {
            double frames = 0.0;
            // Read as a double, so "1e3" means 1000 and "2.5" passes the range and is stopped by
            // the whole-number test below. The upper limit of 1e9 also fits a 32-bit long, so the
            // cast cannot overflow.
            ok = number(1.0, 1e9, &frames);
            if (ok && frames != std::floor(frames)) {
                *error = "--frames needs a whole number";
                ok = false;
            }
            options->frames = static_cast<long>(frames);
        } else if (name == "--set") {
            // Taken as it stands: a command line can carry any byte but zero,
            // so only control input needs escapes.
            ok = take();
            // Splits at the first equals sign, so the value may hold more of them: "a/b=x=y" pins
            // a/b to "x=y". An empty path is refused, an empty value is not.
            const std::size_t at = value.find('=');
            if (ok && (at == std::string::npos || at == 0)) {
                *error = "--set needs PATH=VALUE";
                ok = false;
            }
            if (ok) options->sets.emplace_back(value.substr(0, at), value.substr(at + 1));
        } else if (name == "--aircraft") {
            ok = take();
            // Given a value at the start, so that AircraftOptionName below has a defined argument
            // even when the name was not recognised.
            Aircraft aircraft = Aircraft::Default;
            if (ok && !ParseAircraft(value, &aircraft)) {
                *error = "--aircraft: no aircraft '" + value + "' (" + kAircraftNames + ")";
                ok = false;
            }
            // Stores the name that belongs to the parsed aircraft, not the text as typed.
            options->aircraft = AircraftOptionName(aircraft);
        } else if (name == "--tell-operations") {
            ok = flag();
            options->tellOperations = true;
        } else if (name == "--loop") {
            ok = flag();
            options->loop = true;
        } else if (name == "--control") {
            ok = flag();
            options->control = true;
        } else if (name == "--quiet") {
            ok = flag();
            options->quiet = true;
        } else if (name == "--help" || name == "-h") {
            // Only noted here: parsing goes on, so "--help --bogus" still fails on the unknown
            // option.
            ok = flag();
            options->help = true;
        } else {
            *error = "unknown option " + name;
            ok = false;
        }
        // Stops at the first bad argument, so *error holds one message and the later arguments are
        // not looked at.
        if (!ok) return false;
    }
    // Tested after the loop, so the two options clash in either order.
    if (options->noFlare && options->lateFlare) {
        *error = "--no-flare and --late-flare exclude each other";
        return false;
    }
    return true;
}

}  // namespace simhost
