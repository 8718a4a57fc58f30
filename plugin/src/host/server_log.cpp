#include "host/server_log.h"

#include <atomic>
#include <cstdio>

#include "server/registry.h"
#include "xplm.h"

namespace vantorra {

namespace {

// Host thread only.
std::int64_t lastLineMs = 0;
bool anyLine = false;

struct Reason {
    std::atomic<unsigned> ServerEvents::*count;
    const char* one;       // the line for a single client
    const char* many;      // with %u for several within the second
};

const Reason kReasons[] = {
    {&ServerEvents::sentTooMuch, "Vantorra: closed a client that sent too much (1008)\n",
     "Vantorra: closed %u clients that sent too much (1008)\n"},
    {&ServerEvents::notReading, "Vantorra: closed a client that stopped reading\n",
     "Vantorra: closed %u clients that stopped reading\n"},
    {&ServerEvents::refusedFull, "Vantorra: refused a client: full (1013)\n",
     "Vantorra: refused %u clients: full (1013)\n"},
};

// Writes the first reason's line with its count taken; false when none had one.
bool WriteOne() {
    for (const Reason& r : kReasons) {
        const unsigned n = (serverState.events.*r.count).exchange(0);
        if (n == 0) continue;
        if (n == 1) {
            XPLMDebugString(r.one);
        } else {
            char line[96];
            std::snprintf(line, sizeof line, r.many, n);
            XPLMDebugString(line);
        }
        return true;
    }
    return false;
}

}  // namespace

void LogServerEvents() {
    const ServerEvents& e = serverState.events;
    if (e.sentTooMuch.load(std::memory_order_relaxed) == 0 && e.notReading.load(std::memory_order_relaxed) == 0 &&
        e.refusedFull.load(std::memory_order_relaxed) == 0) {
        return;
    }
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
}

}  // namespace vantorra
