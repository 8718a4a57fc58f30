// What the touchdown watcher costs the host's thread on every frame it draws,
// which is what a plugin called every frame is judged by: held against taking
// a free lock, measured in the same run (Tick/mutex_lock_unlock).
#include <benchmark/benchmark.h>

#include "host/touchdown_watch.h"
#include "recorder/flight_record.h"
#include "standin.h"
#include "support.h"
#include "xplm.h"

namespace bench {
namespace {

constexpr char kOnGround[] = "sim/flightmodel/failures/onground_any";
constexpr char kAgl[] = "sim/flightmodel/position/y_agl";
constexpr char kClock[] = "sim/time/total_running_time_sec";

// The stand-in's X-Plane 12 datarefs in flight (the load factor among them).
void PublishForTheWatcher() {
    PublishClimbingAirliner();
    standin::SetFloat("sim/flightmodel/forces/g_nrml", 1.05f);
}

// Frames as the simulator draws them, the datarefs standing as they were set:
// a setter of the stand-in looks its path up, which would cost more than the
// watcher and is no part of it. The clock standing still costs the watcher
// what a moving one does.
void Frames(benchmark::State& state) {
    const float readsBefore = static_cast<float>(standin::GetReadCounts().total());
    int n = 0;
    for (auto _ : state) {
        float next = vantorra::OnTouchdownFrame(1.0f / 60.0f, 1.0f / 60.0f, ++n, nullptr);
        benchmark::DoNotOptimize(next);
    }
    const float reads = static_cast<float>(standin::GetReadCounts().total()) - readsBefore;
    state.counters["host_reads_per_frame"] = static_cast<double>(reads) / static_cast<double>(state.iterations());
}

// The frame of nearly every second of a flight: high in the air, nine reads
// (the ground flag, the clock, the position, replay, pause, override, height).
void FrameInTheAir(benchmark::State& state) {
    PublishForTheWatcher();
    standin::SetFloat(kAgl, 3000.0f);
    vantorra::BindTouchdownWatch();
    Frames(state);
}

// The dearest frame there is, in the last seconds before a landing: below
// 50 ft, armed, so the attitude and speeds are read as well and the height
// goes into the ring the contact's fit reads.
void FrameInTheFlare(benchmark::State& state) {
    PublishForTheWatcher();
    standin::SetFloat(kAgl, 3000.0f);
    vantorra::BindTouchdownWatch();
    vantorra::OnTouchdownFrame(1.0f / 60.0f, 1.0f / 60.0f, 0, nullptr);  // armed
    standin::SetFloat(kAgl, 5.0f);
    Frames(state);
}

// The frame of the contact itself, once a landing: the fit over the ring's
// last 0.3 s and the record. Each iteration is a fresh approach's last
// frames and its contact; the approach's frames are paused out of the
// measure.
void ContactFrame(benchmark::State& state) {
    PublishForTheWatcher();
    float clock = 100.0f;
    long reads = 0, before = -1;
    for (auto _ : state) {
        state.PauseTiming();
        if (before >= 0) reads += standin::GetReadCounts().total() - before;
        vantorra::BindTouchdownWatch();
        standin::SetInt(kOnGround, 0);
        standin::SetFloat(kAgl, 3000.0f);
        vantorra::OnTouchdownFrame(0.0f, 0.0f, 0, nullptr);
        for (int i = 0; i < 30; ++i) {
            clock += 1.0f / 60.0f;
            standin::SetFloat(kClock, clock);
            standin::SetFloat(kAgl, 1.0f - 0.03f * static_cast<float>(i));
            vantorra::OnTouchdownFrame(1.0f / 60.0f, 1.0f / 60.0f, i, nullptr);
        }
        clock += 1.0f / 60.0f;
        standin::SetFloat(kClock, clock);
        standin::SetFloat(kAgl, 0.0f);
        standin::SetInt(kOnGround, 1);
        before = standin::GetReadCounts().total();
        state.ResumeTiming();
        float next = vantorra::OnTouchdownFrame(1.0f / 60.0f, 1.0f / 60.0f, 31, nullptr);
        benchmark::DoNotOptimize(next);
    }
    reads += standin::GetReadCounts().total() - before;
    state.counters["host_reads_per_frame"] = static_cast<double>(reads) / static_cast<double>(state.iterations());
    standin::SetInt(kOnGround, 0);
    if (vantorra::LatestTouchdown().count != 1) state.SkipWithError("the scripted landing was not seen");
}

// The whole work of a frame: the watcher and the flight record, one after
// the other as the host calls them. Both bound afresh, the airliner shown
// with its engines running, the aircraft where the frame is.
void WholeFrames(benchmark::State& state) {
    const float readsBefore = static_cast<float>(standin::GetReadCounts().total());
    int n = 0;
    for (auto _ : state) {
        float a = vantorra::OnTouchdownFrame(1.0f / 60.0f, 1.0f / 60.0f, ++n, nullptr);
        float b = vantorra::OnFlightRecordFrame(1.0f / 60.0f, 1.0f / 60.0f, n, nullptr);
        benchmark::DoNotOptimize(a);
        benchmark::DoNotOptimize(b);
    }
    const float reads = static_cast<float>(standin::GetReadCounts().total()) - readsBefore;
    state.counters["host_reads_per_frame"] = static_cast<double>(reads) / static_cast<double>(state.iterations());
}

void BindBoth() {
    vantorra::BindTouchdownWatch();
    vantorra::BindFlightRecord();
}

// Nearly every frame of a flight: high in the air. The values stand still,
// which costs the record what moving ones do: each peak is compared on every
// frame.
void WholeFrameInTheAir(benchmark::State& state) {
    PublishForTheWatcher();
    standin::SetFloat(kAgl, 3000.0f);
    BindBoth();
    // The first frames: the watcher armed, the record's peaks begun.
    for (int i = 0; i < 2; ++i) {
        vantorra::OnTouchdownFrame(1.0f / 60.0f, 1.0f / 60.0f, i, nullptr);
        vantorra::OnFlightRecordFrame(1.0f / 60.0f, 1.0f / 60.0f, i, nullptr);
    }
    WholeFrames(state);
}

// A frame of the taxi: on the ground, the engines and the ground speed read
// for the turnaround and the taxi's peak.
void WholeFrameOnTheGround(benchmark::State& state) {
    PublishForTheWatcher();
    standin::SetInt(kOnGround, 1);
    standin::SetFloat(kAgl, 2.1f);
    standin::SetFloat("sim/flightmodel/position/groundspeed", 8.0f);
    BindBoth();
    vantorra::OnTouchdownFrame(1.0f / 60.0f, 1.0f / 60.0f, 0, nullptr);
    vantorra::OnFlightRecordFrame(1.0f / 60.0f, 1.0f / 60.0f, 0, nullptr);
    WholeFrames(state);
    standin::SetInt(kOnGround, 0);
}

// The dearest: armed below 50 ft, where the watcher reads the attitude and
// keeps the ring, and the record its peaks.
void WholeFrameInTheFlare(benchmark::State& state) {
    PublishForTheWatcher();
    standin::SetFloat(kAgl, 3000.0f);
    BindBoth();
    vantorra::OnTouchdownFrame(1.0f / 60.0f, 1.0f / 60.0f, 0, nullptr);  // armed
    vantorra::OnFlightRecordFrame(1.0f / 60.0f, 1.0f / 60.0f, 0, nullptr);
    standin::SetFloat(kAgl, 5.0f);
    WholeFrames(state);
}

}  // namespace

void RegisterTouchdownBenchmarks() {
    benchmark::RegisterBenchmark("WholeFrame/in_the_air", WholeFrameInTheAir)
        ->Repetitions(5)
        ->DisplayAggregatesOnly(true);
    benchmark::RegisterBenchmark("WholeFrame/on_the_ground", WholeFrameOnTheGround)
        ->Repetitions(5)
        ->DisplayAggregatesOnly(true);
    benchmark::RegisterBenchmark("WholeFrame/in_the_flare", WholeFrameInTheFlare)
        ->Repetitions(5)
        ->DisplayAggregatesOnly(true);
    benchmark::RegisterBenchmark("Touchdown/frame_in_the_air", FrameInTheAir)
        ->Repetitions(5)
        ->DisplayAggregatesOnly(true);
    benchmark::RegisterBenchmark("Touchdown/frame_in_the_flare", FrameInTheFlare)
        ->Repetitions(5)
        ->DisplayAggregatesOnly(true);
    benchmark::RegisterBenchmark("Touchdown/contact_frame", ContactFrame)
        ->Repetitions(5)
        ->DisplayAggregatesOnly(true);
}

}  // namespace bench
