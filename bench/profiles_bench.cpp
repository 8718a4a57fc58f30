// What the aircraft profiles cost the host's thread: reading the largest
// file the bound lets through, once at start, beside one plain pass over the
// same bytes; and the tick's members taken from a bound Zibo profile, beside
// the flight operations' own sampling that they follow.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <fstream>
#include <sstream>
#include <string>

#include "profiles/profile_file.h"
#include "profiles/profiles.h"
#include "standin.h"
#include "support.h"
#include "telemetry/datarefs.h"
#include "telemetry/operations.h"

namespace bench {
namespace {

std::string ShippedText() {
    std::ifstream in(VANTORRA_SHIPPED_PROFILES, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// The shipped profiles again and again under new names, up to the size
// bound: past the 64th the profiles are skipped, as the parser must.
const std::string& LargestFile() {
    static const std::string text = [] {
        const std::string shipped = ShippedText();
        std::string out;
        for (int copy = 0; out.size() < vantorra::kProfileFileMaxBytes; ++copy) {
            std::string renamed;
            std::istringstream lines(shipped);
            for (std::string line; std::getline(lines, line);) {
                if (!line.empty() && line[0] == '[') line = "[" + std::to_string(copy) + " " + line.substr(1);
                renamed += line + "\n";
            }
            out += renamed;
        }
        out.resize(vantorra::kProfileFileMaxBytes);
        return out;
    }();
    return text;
}

void ParseLargestFile(benchmark::State& state) {
    const std::string& text = LargestFile();
    for (auto _ : state) {
        vantorra::ProfileFile f = vantorra::ParseProfileFile(text);
        benchmark::DoNotOptimize(f);
    }
    state.counters["bytes"] = static_cast<double>(text.size());
}

// The floor: one pass that counts the lines of the same bytes.
void CountLinesOfTheSameBytes(benchmark::State& state) {
    const std::string& text = LargestFile();
    for (auto _ : state) {
        std::ptrdiff_t n = std::count(text.begin(), text.end(), '\n');
        benchmark::DoNotOptimize(n);
    }
}

void BindZibo() {
    PublishClimbingAirliner();
    vantorra::BindDatarefs();
    vantorra::BindOperations();
    for (const char* p : {"laminar/B738/switch/land_lights_ret_left_pos", "laminar/B738/switch/land_lights_ret_right_pos",
                          "laminar/B738/switch/land_lights_left_pos", "laminar/B738/switch/land_lights_right_pos",
                          "laminar/B738/toggle_switch/position_light_pos",
                          "laminar/B738/toggle_switch/taxi_light_brightness_pos", "laminar/B738/autopilot/cmd_a_status",
                          "laminar/B738/autopilot/cmd_b_status", "laminar/B738/autopilot/autothrottle_status",
                          "laminar/B738/knob/transponder_pos"}) {
        standin::Publish(p, xplmType_Float);
    }
    standin::Publish("laminar/B738/doors/status", xplmType_IntArray);
    standin::SetIntArray("laminar/B738/doors/status", {2, 2, 2, 2, 2, 2, 2, 2});
    standin::SetBytes("sim/aircraft/view/acf_ICAO", "B738");
    standin::SetBytes("sim/aircraft/view/acf_tailnum", "ZB738");
    vantorra::SetAircraftProfiles(ShippedText().c_str(), nullptr);
    vantorra::RecogniseAircraft();
    for (int i = 0; i < 4; ++i) vantorra::StepAircraftProfile();
}

void SampleOperationsAlone(benchmark::State& state) {
    BindZibo();
    vantorra::OperationsSample s;
    for (auto _ : state) {
        vantorra::SampleOperations(s);
        benchmark::DoNotOptimize(s);
    }
    vantorra::ClearAircraftProfiles();
}

void SampleOperationsWithTheZibo(benchmark::State& state) {
    BindZibo();
    state.counters["members_bound"] = vantorra::AircraftProfileBinding().boundRules;
    vantorra::OperationsSample s;
    for (auto _ : state) {
        vantorra::SampleOperations(s);
        vantorra::ApplyAircraftProfile(s);
        benchmark::DoNotOptimize(s);
    }
    vantorra::ClearAircraftProfiles();
}

}  // namespace

void RegisterProfileBenchmarks() {
    benchmark::RegisterBenchmark("Profiles/parse_largest_file", ParseLargestFile)->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark("Profiles/count_lines_of_the_same_bytes", CountLinesOfTheSameBytes)
        ->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark("Profiles/sample_operations", SampleOperationsAlone);
    benchmark::RegisterBenchmark("Profiles/sample_operations_with_the_zibo", SampleOperationsWithTheZibo);
}

}  // namespace bench
