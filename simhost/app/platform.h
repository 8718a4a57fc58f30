// What the stand-in program needs of the operating system beyond the standard
// library, one function per need, each with a POSIX and a Windows side.
#pragma once

#include <cstddef>
#include <string>

namespace simhost {

// Ctrl-C and SIGTERM (and on Windows the console's close and break events)
// ask the frame loop to stop; a second Ctrl-C ends the program at once, for a
// plugin whose stop hangs.
void InstallStopHandlers();
bool StopRequested();
// Called when the plugin has been stopped and unloaded, so that a Windows
// close event, which must not return before the clean-up, may return.
void StopCompleted();

bool IsTerminal(int fd);  // 1 for standard output, 2 for standard error

// The running program's own file, or the empty text when it cannot be found.
std::string ExecutablePath();

// Established TCP connections of this process whose local port is `port`:
// the server side of each client of a listener in this process. -1 when the
// system cannot say.
int CountEstablishedConnections(int port);

// Blocking read from standard input; 0 at its end, -1 on error.
long ReadStandardInput(char* buffer, std::size_t size);

}  // namespace simhost
