// The command line of the stand-in program.
#pragma once

#include <string>
#include <utility>
#include <vector>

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
    long frames = 0;             // run this many frames as fast as possible; 0: real time
    bool control = false;        // read commands from standard input
    bool quiet = false;          // no status line and no phase lines
    bool help = false;
    std::string aircraft = "default";  // the add-on flown (addons.h): default, zibo, toliss-a20n
    bool tellOperations = false; // tell the flight operations' truth with each message
    std::vector<std::pair<std::string, std::string>> sets;  // --set PATH=VALUE, the value as given
};

extern const char* const kUsage;

// Seconds ("1466.5") or the program's own clock ("00:24:26"); false when neither.
bool ParseScriptTime(const std::string& text, double* seconds);

// False with *error when an option is unknown, lacks its value or the value is
// out of range. Takes "--name value" and "--name=value".
bool ParseOptions(int argc, const char* const* argv, Options* options, std::string* error);

}  // namespace simhost
