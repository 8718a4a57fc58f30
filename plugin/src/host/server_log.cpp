#include "host/server_log.h"

#include <atomic>
#include <cstddef>
#include <cstdio>

#include "server/registry.h"
#include "xplm.h"

namespace vantorra {

namespace {

// Host thread only.
std::int64_t lastLineMs = 0;
bool anyLine = false;
std::size_t nextReason = 0;  // where the next line's search begins

struct Reason {
    std::atomic<unsigned> ServerEvents::*count;
    const char* one;       // the line for a single client
    const char* many;      // with %u for several within the second
};

// One kind each: a line says what the clients were sent, no more.
const Reason kReasons[] = {
    {&ServerEvents::sentTooMuch, "Vantorra: closed a client that sent too much (1008)\n",
     "Vantorra: closed %u clients that sent too much (1008)\n"},
    {&ServerEvents::notReading, "Vantorra: closed a client that stopped reading\n",
     "Vantorra: closed %u clients that stopped reading\n"},
    {&ServerEvents::refusedFull, "Vantorra: refused a client: full (1013)\n",
     "Vantorra: refused %u clients: full (1013)\n"},
    {&ServerEvents::refusedUnavailable, "Vantorra: refused a client: full (503)\n",
     "Vantorra: refused %u clients: full (503)\n"},
    {&ServerEvents::refusedNotWebSocket, "Vantorra: refused a plain HTTP request while full (400)\n",
     "Vantorra: refused %u plain HTTP requests while full (400)\n"},
    {&ServerEvents::closedUnanswered, "Vantorra: closed a client without a word: full\n",
     "Vantorra: closed %u clients without a word: full\n"},
};
constexpr std::size_t kReasonCount = sizeof kReasons / sizeof kReasons[0];

// Writes the line of the next reason with a count, its count taken; false
// when none had one. The search goes round from the reason after the last
// line's, so that in a storm of one kind the others still get their turn.
bool WriteOne() {
    for (std::size_t k = 0; k < kReasonCount; ++k) {
        const std::size_t i = (nextReason + k) % kReasonCount;
        const Reason& r = kReasons[i];
        const unsigned n = (serverState.events.*r.count).exchange(0);
        if (n == 0) continue;
        if (n == 1) {
            XPLMDebugString(r.one);
        } else {
            char line[112];
            std::snprintf(line, sizeof line, r.many, n);
            XPLMDebugString(line);
        }
        nextReason = (i + 1) % kReasonCount;
        return true;
    }
    return false;
}

}  // namespace

void LogServerEvents() {
    const ServerEvents& e = serverState.events;
    bool any = false;
    for (const Reason& r : kReasons) any = any || (e.*r.count).load(std::memory_order_relaxed) != 0;
    if (!any) return;
    const std::int64_t nowMs = NowMs();
    if (anyLine && nowMs - lastLineMs < 1000) return;
    if (!WriteOne()) return;
    lastLineMs = nowMs;
    anyLine = true;
}

void LogAllServerEvents() {
    while (WriteOne()) {
    }
    anyLine = false;
    nextReason = 0;
}

}  // namespace vantorra
