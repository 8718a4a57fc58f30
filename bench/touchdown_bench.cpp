// What the touchdown watcher costs the host's thread on every frame it draws,
// which is what a plugin called every frame is judged by: held against taking
// a free lock, measured in the same run (Tick/mutex_lock_unlock).
#include <benchmark/benchmark.h>

#include "host/touchdown_watch.h"
#include "standin.h"
#include "support.h"
#include "xplm.h"

namespace bench {
namespace {

constexpr char kOnGround[] = "sim/flightmodel/failures/onground_any";
constexpr char kLoadFactor[] = "sim/flightmodel/forces/g_nrml";

// The stand-in's X-Plane 12 datarefs in flight, plus the load factor, which
// the sampled set does not hold.
void PublishForTheWatcher() {
    PublishClimbingAirliner();
    standin::Publish(kLoadFactor, xplmType_Float);
    standin::SetFloat(kLoadFactor, 1.05f);
}

void Frames(benchmark::State& state, float frameSeconds) {
    const float readsBefore = static_cast<float>(standin::GetReadCounts().total());
    for (auto _ : state) {
        float next = vantorra::OnTouchdownFrame(frameSeconds, frameSeconds, 1, nullptr);
        benchmark::DoNotOptimize(next);
    }
    const float reads = static_cast<float>(standin::GetReadCounts().total()) - readsBefore;
    state.counters["host_reads_per_frame"] = static_cast<double>(reads) / static_cast<double>(state.iterations());
}

// The frame of every second of a flight: in the air, four reads.
void FrameInTheAir(benchmark::State& state) {
    PublishForTheWatcher();
    vantorra::BindTouchdownWatch();
    Frames(state, 1.0f / 60.0f);
}

// The dearest frame there is: back in the air after a bounce, inside the
// first touchdown's window, so all five are read. Frames of no time keep the
// window open for as long as the benchmark runs.
void FrameInABounce(benchmark::State& state) {
    PublishForTheWatcher();
    vantorra::BindTouchdownWatch();
    vantorra::OnTouchdownFrame(0.0f, 0.0f, 1, nullptr);
    standin::SetInt(kOnGround, 1);
    vantorra::OnTouchdownFrame(0.0f, 0.0f, 2, nullptr);
    standin::SetInt(kOnGround, 0);
    if (vantorra::LatestTouchdown().count != 1) {
        state.SkipWithError("the scripted touchdown was not seen");
        return;
    }
    Frames(state, 0.0f);
}

}  // namespace

void RegisterTouchdownBenchmarks() {
    benchmark::RegisterBenchmark("Touchdown/frame_in_the_air", FrameInTheAir)
        ->Repetitions(5)
        ->DisplayAggregatesOnly(true);
    benchmark::RegisterBenchmark("Touchdown/frame_in_a_bounce", FrameInABounce)
        ->Repetitions(5)
        ->DisplayAggregatesOnly(true);
}

}  // namespace bench
