// What the host's thread pays: a sample through the stand-in's host calls, and
// the idle tick, which the simulator runs twice a second for as long as it runs
// and which should cost no more than taking a free lock.
#include <benchmark/benchmark.h>

#include <mutex>

#include "host/flight_loop.h"
#include "server/registry.h"
#include "standin.h"
#include "support.h"
#include "telemetry/datarefs.h"
#include "telemetry/sample.h"

namespace bench {
namespace {

void SampleThroughHost(benchmark::State& state) {
    PublishClimbingAirliner();
    vantorra::BindDatarefs();
    standin::ResetReadCounts();
    // Into one kept sample, as the tick samples.
    vantorra::TelemetrySample s;
    for (auto _ : state) {
        vantorra::SampleTelemetry(s);
        benchmark::DoNotOptimize(s);
    }
    const double reads = static_cast<double>(standin::GetReadCounts().total());
    state.counters["host_reads_per_sample"] = reads / static_cast<double>(state.iterations());
}

void IdleTick(benchmark::State& state) {
    if (vantorra::CountClients() != 0) {
        state.SkipWithError("a client is registered: the tick is not idle");
        return;
    }
    for (auto _ : state) {
        float next = vantorra::OnFlightLoop(0.5f, 0.5f, 1, nullptr);
        benchmark::DoNotOptimize(next);
    }
}

void MutexLockUnlock(benchmark::State& state) {
    std::mutex m;
    for (auto _ : state) {
        m.lock();
        benchmark::ClobberMemory();
        m.unlock();
    }
}

}  // namespace

void RegisterTickBenchmarks() {
    // Medians of repetitions, as for the encoder.
    benchmark::RegisterBenchmark("Sample/SampleTelemetry", SampleThroughHost)
        ->Repetitions(5)
        ->DisplayAggregatesOnly(true);
    benchmark::RegisterBenchmark("Tick/idle_OnFlightLoop", IdleTick)
        ->Repetitions(5)
        ->DisplayAggregatesOnly(true);
    benchmark::RegisterBenchmark("Tick/mutex_lock_unlock", MutexLockUnlock)
        ->Repetitions(5)
        ->DisplayAggregatesOnly(true);
}

}  // namespace bench
