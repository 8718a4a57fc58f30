// The command line of the stand-in program.
#pragma once

#include <cmath>
#include <string>
#include <utility>
#include <vector>

#include "flight.h"

namespace simhost {

struct Options {
    std::string plugin;          // empty: the built plugin found near the program
    std::string xplane = "12.1.0";  // whose datarefs to publish: a version of the facts file
    double timeFactor = 1.0;     // script seconds per wall second, above 0
    double duration = 0.0;       // wall seconds to run; 0 until stopped
    double startAt = 0.0;        // script seconds to begin at
    bool loop = false;           // fly again after the flight ends
    double fps = 60.0;
    double runwaySlope = 0.0;    // percent, rising along the arrival runway
    // The simulator's date and UTC time at the flight's start, and the
    // aircraft's time zone; the flight's own (06-15T06:40Z, +2 h) by default.
    int utcMonth = kFlightUtcMonth, utcDay = kFlightUtcDay;
    double utcStart = kFlightUtcStartSeconds;   // seconds since midnight UTC
    double utcOffset = kFlightUtcOffsetSeconds; // seconds ahead of UTC, negative west
    bool clockGiven = false;                   // --utc-start or --utc-offset was given
    // Degrees true, the arrival runway's bearing; NaN (the default): the
    // bearing of the scenery's EDDL 05R, which the flight lands on.
    double arrivalRunway = std::nan("");
    double crosswind = 0.0;      // knots across the arrival runway near the ground, from the right positive
    bool noFlare = false;        // a steady sink onto the runway
    bool lateFlare = false;      // held off to 16 ft, the sink still easing at the touch
    double pauseAtContact = 0.0; // wall seconds of a pause begun on the landing's first frame on the ground
    long frames = 0;             // run this many frames as fast as possible; 0: real time
    bool control = false;        // read commands from standard input
    bool quiet = false;          // no status line and no phase lines
    bool help = false;
    std::string aircraft = "default";  // the add-on flown (addons.h): default, zibo, toliss-a20n
    bool tellOperations = false; // tell the flight operations' truth with each message
    std::vector<std::pair<std::string, std::string>> sets;  // --set PATH=VALUE, the value as given
    // The X-Plane folder the plugin is told of: empty, a folder of the
    // stand-in's own scenery made for the run and removed at its end; given,
    // that folder as it is (a broken or missing one).
    std::string scenery;
    int sceneryLayout = 12;      // the folder's layout, X-Plane 12's or 11's
    std::string writeScenery;    // write the stand-in's scenery folder there and exit
};

extern const char* const kUsage;

// Seconds ("1466.5") or the program's own clock ("00:24:26"); false when neither.
bool ParseScriptTime(const std::string& text, double* seconds);

// False with *error when an option is unknown, lacks its value or the value is
// out of range. Takes "--name value" and "--name=value".
bool ParseOptions(int argc, const char* const* argv, Options* options, std::string* error);

}  // namespace simhost
