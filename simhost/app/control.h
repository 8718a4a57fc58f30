// Control input: commands on standard input that set datarefs while the
// program runs, so that a test can make the simulator show what it needs.
//
//   set PATH VALUE   pin the dataref to VALUE (the rest of the line) until unset
//   unset PATH       let the flight drive it again
//   bounce [FPM [S]] on the next frame on the ground, bounce: the wheels leave the
//                    runway for S seconds (default 0.6) and touch again sinking at
//                    FPM feet per minute (default 120)
//   chatter [N]      on the ground, N (default 12) single frames 0.2 s apart with
//                    the ground flags off while the gear stays on the ground, as
//                    some gear models and rough surfaces show on the rollout
//   lift S           the wheels leave the ground for S seconds, a hand's breadth
//   pause S          the simulator pauses for S seconds of wall time
//   replay S         the last S seconds of script time play again as a replay,
//                    then the flight goes on from where the replay began
//   jump TIME        the aircraft is moved to that moment of the flight, with no
//                    message, as the map or a slew moves it
//   newflight [TIME] the flight is loaded anew at TIME (default 0) and the plugin
//                    gets the plane loaded and airport loaded messages
//   crash            the aircraft crashes where it is: has_crashed, the crash
//                    message, and there it stays until a newflight
//
// The cases a flight record must catch, each told with its truth (see
// record_cases.h and record_truth.h):
//   bank DEG S       the aircraft banks to DEG degrees (right wing down
//                    positive) and holds it for S seconds
//   pull G S         the load factor rises (or falls) to G and holds for S seconds
//   taxi KTS S       on the ground, the aircraft taxis at KTS knots for S seconds
//   compress SIM GROUND S
//                    time compression for S seconds of the aircraft's clock:
//                    sim_speed times SIM and the distance multiplier
//                    (ground_speed, ground_speed_flt) GROUND, whole numbers
//   refuel KG        KG of fuel appear in the tanks at once, as the fuel page puts them
//   transfer KG      KG of fuel move from the right wing tank to the left one
//   reject KTS       the next take-off roll is rejected at KTS knots: the aircraft
//                    brakes to a stop, turns round, taxis back to where the roll
//                    began and lines up again; then the flight goes on
//   turnaround       at the gate with the engines stopped, they are started again
//   truth            tell the flight record's truth on the next frame on which
//                    the plugin builds a message
//
// Where the next landing touches down (see landing.h), each given before the
// last three minutes of the approach:
//   land short M     M metres short of the landing threshold
//   land right M     M metres right of the centreline, looking the way of the landing
//   land left M      M metres left of it
//   quit             stop the plugin and end the program
//
// VALUE is taken as SetFromText takes it ("12345", "0.5", "1,0,1", raw text for
// byte data), after C-style escapes: \n \r \t \\ and \xHH, so that control
// bytes, zero bytes and bytes that are not UTF-8 can be written on one line.
#pragma once

#include <string>

namespace simhost {

// Resolves the escapes; false (with *error) on an unknown escape or a bad \x.
bool Unescape(const std::string& text, std::string* bytes, std::string* error);

struct ControlCommand {
    enum Kind {
        Set, Unset, Bounce, Chatter, Lift, Pause, Replay, Jump, NewFlight, Crash, Quit,
        Bank, Pull, Taxi, Compress, Refuel, Transfer, Reject, Turnaround, Truth, Land
    } kind = Quit;
    enum Aim { Short, Right, Left } aim = Short;  // of a land
    std::string path;
    std::string value;     // escapes resolved
    float fpm = 0.0f;      // of a bounce; 0 for its default
    double seconds = 0.0;  // of a bounce in the air (0 for its default), a lift, pause or replay
    double time = 0.0;     // script seconds of a jump or new flight
    int count = 0;         // flickers of a chatter
    double amount = 0.0;   // degrees of a bank, g of a pull, knots of a taxi or a reject, kg of fuel, metres of a land
    int simSpeed = 1, groundSpeed = 1;  // of a compression
};

// One line without its line end; false (with *error) when it is no command.
bool ParseControlLine(const std::string& line, ControlCommand* command, std::string* error);

// Starts the thread that reads standard input. It only hands lines over: the
// commands are carried out on the main thread, as all dataref work must be.
void StartControlInput();
// The next line read, if any; never blocks.
bool NextControlLine(std::string* line);

}  // namespace simhost
