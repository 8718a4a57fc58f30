#include "host/flight_loop.h"

#include <string>

#include "server/frames.h"
#include "server/registry.h"
#include "telemetry/json.h"
#include "telemetry/sample.h"

namespace vantorra {

float OnFlightLoop(float, float, int, void*) {
    // Nothing may leave a callback into the host: a failure here (memory, the
    // lock) costs this tick's message and nothing else.
    try {
        if (CountClients() == 0) return TickInterval;
        // Reused from tick to tick so that a sending tick does not allocate
        // once the buffer has grown to a message's size. Only the host's
        // thread runs the tick.
        static std::string message;
        EncodeTelemetryJson(SampleTelemetry(), message);
        Broadcast(message);
    } catch (...) {
    }
    return TickInterval;
}

}  // namespace vantorra
