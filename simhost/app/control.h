// Control input: commands on standard input that set datarefs while the
// program runs, so that a test can make the simulator show what it needs.
//
//   set PATH VALUE   pin the dataref to VALUE (the rest of the line) until unset
//   unset PATH       let the flight drive it again
//   bounce [FPM]     on the next frame on the ground, bounce: the wheels leave the
//                    runway for 0.6 s and touch again sinking at FPM feet per
//                    minute (default 120)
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
    enum Kind { Set, Unset, Bounce, Quit } kind = Quit;
    std::string path;
    std::string value;  // escapes resolved
    float fpm = 0.0f;   // of a bounce; 0 for its default
};

// One line without its line end; false (with *error) when it is no command.
bool ParseControlLine(const std::string& line, ControlCommand* command, std::string* error);

// Starts the thread that reads standard input. It only hands lines over: the
// commands are carried out on the main thread, as all dataref work must be.
void StartControlInput();
// The next line read, if any; never blocks.
bool NextControlLine(std::string* line);

}  // namespace simhost
