#include "host/flight_loop.h"

#include <optional>
#include <string>
#include <string_view>

#include "airports/airport_reader.h"
#include "airports/runway_members.h"
#include "host/server_log.h"
#include "host/touchdown_watch.h"
#include "profiles/profiles.h"
#include "recorder/flight_record.h"
#include "server/frames.h"
#include "server/registry.h"
#include "telemetry/extended_json.h"
#include "telemetry/json.h"
#include "telemetry/operations.h"
#include "telemetry/sample.h"

namespace vantorra {

namespace {
TickEncodes encodes;
}

TickEncodes CountTickEncodes() {
    return encodes;
}

float OnFlightLoop(float, float, int, void*) {
    // Nothing may leave a callback into the host: a failure here (memory)
    // costs this tick's message and nothing else.
    try {
        LogServerEvents();
        LogAirports();
        // An add-on's datarefs are looked for whether or not anyone listens,
        // so that a client connecting late finds the profile bound.
        StepAircraftProfile();
        const ClientCounts clients = CountClientsByStream();
        if (clients.classic == 0 && clients.extended == 0) return TickInterval;
        // The sample and the message texts are kept from tick to tick: once
        // they have grown to their size (the sample's texts to the datarefs'
        // maxima on the first sending tick, the texts to a message's length),
        // sampling and encoding allocate nothing (Broadcast keeps its frame
        // buffers the same way). A message longer than any before it (another
        // aircraft's longer texts) grows a text once. Only the host's thread
        // runs the tick.
        static TelemetrySample sample;
        static std::string classic;
        static std::string extended;
        SampleTelemetry(sample);
        // Each stream's text is written at most once, and only when a client
        // of that stream was registered at the count; with both, the
        // extended text is the classic one with the touchdown, the flight
        // operations and the flight record added.
        std::optional<std::string_view> classicText, extendedText;
        if (clients.classic > 0) {
            EncodeTelemetryJson(sample, classic);
            ++encodes.classic;
            classicText = classic;
        }
        if (clients.extended > 0) {
            if (clients.classic > 0) {
                extended.assign(classic);
            } else {
                EncodeTelemetryJson(sample, extended);
            }
            // The watcher runs on this thread too, so its record is read here
            // without a lock.
            AppendTouchdownMembers(LatestTouchdown(), extended);
            // Read here only: an idle or classic-only tick costs no read
            // of them.
            static OperationsSample operations;
            SampleOperations(operations);
            ApplyAircraftProfile(operations);
            AppendOperationsMembers(operations, extended);
            AppendFlightRecordMembers(LatestFlightRecord(), extended);
            AppendAircraftProfileMember(extended);
            // The index is loaded once a tick, with acquire: what the reader
            // wrote before publishing it is there to read.
            AppendRunwayMembers(ReadyAirportIndex(), LatestTouchdown(), LatestFlightRecord(), extended);
            // Last of all, whatever members come before it.
            AppendPluginVersionMember(extended);
            ++encodes.extended;
            extendedText = extended;
        }
        Broadcast(classicText, extendedText);
    } catch (...) {
    }
    return TickInterval;
}

}  // namespace vantorra
