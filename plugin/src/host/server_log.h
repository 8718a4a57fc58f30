// The host's log told what the server did to clients that misbehave. The
// server's threads only count (they may never call the host); the host's
// thread writes the lines, at most one a second, so a flood cannot flood it.
#pragma once

#include <cstdint>

namespace vantorra {

// On the host's thread, every tick: at most one line a second, for the
// next reason with a count in turn, the count taken. Others wait their
// second. A load per reason when there is nothing to say.
void LogServerEvents();
// At stop, after the server's threads have ended: every count left.
void LogAllServerEvents();

}  // namespace vantorra
