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
        // The sample and the message text are kept from tick to tick: once
        // they have grown to their size (the sample's texts to the datarefs'
        // maxima on the first sending tick, the text to a message's length),
        // sampling and encoding allocate nothing (Broadcast keeps its frame
        // buffer the same way). A message longer than any before it (another
        // aircraft's longer texts) grows the text once. Only the host's
        // thread runs the tick.
        static TelemetrySample sample;
        static std::string message;
        SampleTelemetry(sample);
        EncodeTelemetryJson(sample, message);
        Broadcast(message);
    } catch (...) {
    }
    return TickInterval;
}

}  // namespace vantorra
