// The touchdown watcher, fed scripted frames through the stand-in's scheduler
// as the simulator would call it: what it records, over which frames its load
// factor window runs, what a bounce does, and what it reads and allocates.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <utility>
#include <vector>

#include "host/touchdown_watch.h"
#include "standin.h"
#include "xplm.h"

// Allocations of this process, counted by allocation_counter.cpp, so that a
// frame can be shown to make none. Only calls made straight into the watcher
// are measured: the stand-in's scheduler allocates for its own bookkeeping.
long AllocationCount();

namespace {

using vantorra::LatestTouchdown;
using vantorra::TouchdownRecord;

constexpr char kOnGround[] = "sim/flightmodel/failures/onground_any";
constexpr char kVs[] = "sim/flightmodel/position/vh_ind_fpm";
constexpr char kG[] = "sim/flightmodel/forces/g_nrml";
constexpr char kIas[] = "sim/flightmodel/position/indicated_airspeed";
constexpr char kTheta[] = "sim/flightmodel/position/theta";

// One frame as the simulator shows it.
struct Frame {
    int onGround;
    float vs, g, ias, pitch;
};

class TouchdownWatch : public ::testing::Test {
protected:
    void SetUp() override {
        standin::ResetDatarefs();
        standin::ResetFlightLoops();
        // The whole X-Plane 12 set beside the watcher's own, so that a read of
        // anything else would show.
        standin::PublishXPlane12Datarefs();
        standin::Publish(kOnGround, xplmType_Int);
        for (const char* path : {kVs, kG, kIas, kTheta}) standin::Publish(path, xplmType_Float);
    }
    void TearDown() override { standin::ResetFlightLoops(); }

    // Binds and registers the watcher as XPluginStart does.
    void Start() {
        vantorra::BindTouchdownWatch();
        XPLMRegisterFlightLoopCallback(vantorra::OnTouchdownFrame, vantorra::kEveryFrame, nullptr);
    }

    void Show(const Frame& f) {
        standin::SetInt(kOnGround, f.onGround);
        standin::SetFloat(kVs, f.vs);
        standin::SetFloat(kG, f.g);
        standin::SetFloat(kIas, f.ias);
        standin::SetFloat(kTheta, f.pitch);
    }

    void Run(const Frame& f, double seconds = 1.0 / 60.0) {
        Show(f);
        const long before = standin::FlightLoopCalls();
        standin::RunFrame(seconds);
        ASSERT_EQ(standin::FlightLoopCalls(), before + 1) << "the watcher runs on every frame";
        ASSERT_EQ(standin::LastFlightLoopReturn(), vantorra::kEveryFrame);
    }
};

// A flare at 60 frames a second: the sink rate falls from 700 to 180 fpm over
// the last frames in the air, as it does when the pilot pulls the nose up.
std::vector<Frame> Flare(float fromFpm, float toFpm, int frames) {
    std::vector<Frame> out;
    for (int i = 0; i < frames; ++i) {
        const float w = static_cast<float>(i) / static_cast<float>(frames - 1);
        const float vs = i == frames - 1 ? toFpm : fromFpm + (toFpm - fromFpm) * w;
        out.push_back({0, vs, 1.08f, 141.0f - 3.0f * w, 2.0f + 2.5f * w});
    }
    return out;
}

TEST_F(TouchdownWatch, RecordsTheLastFrameInTheAirAndTheLoadFactorPeakOfItsWindow) {
    Start();
    for (const Frame& f : Flare(-700.0f, -181.3f, 120)) Run(f);
    EXPECT_EQ(LatestTouchdown().count, 0) << "no touchdown yet";

    // The touchdown frame shows 0 fpm, as the simulator's gear stops the sink;
    // the peak comes a few frames later; a jolt 1.02 s on (taxiway edge) is
    // outside the window; one at 0.98 s is inside.
    Run({1, 0.0f, 1.31f, 138.0f, 4.1f});
    std::vector<float> g(70, 1.0f);
    g[5] = 1.47f;
    g[58] = 1.52f;  // 59 frames after the touchdown: 0.983 s
    g[61] = 2.5f;   // 62 frames: 1.033 s
    for (float v : g) Run({1, 0.0f, v, 130.0f, 3.0f});

    const TouchdownRecord r = LatestTouchdown();
    EXPECT_EQ(r.count, 1);
    EXPECT_EQ(r.fpm, -181.3f) << "the last frame in the air, not the touchdown frame";
    EXPECT_EQ(r.ias_kts, 138.0f);
    EXPECT_EQ(r.pitch_deg, 4.5f);
    EXPECT_EQ(r.g, 1.52f);
}

TEST_F(TouchdownWatch, TheWindowIsOneSecondOfFrameTimeAtAnyFrameRate) {
    struct Case {
        double fps;
        double jolt;      // seconds after the touchdown frame
        bool inWindow;
    };
    const Case cases[] = {
        {20, 0.95, true}, {20, 1.05, false}, {30, 1.0, true},
        {144, 0.99, true}, {144, 1.01, false}, {12, 1.0 / 12 * 11, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.fps << " fps, jolt at " << c.jolt << " s");
        SetUp();
        Start();
        const double dt = 1.0 / c.fps;
        Run({0, -200.0f, 1.0f, 135.0f, 4.0f}, dt);
        Run({1, 0.0f, 1.2f, 135.0f, 4.0f}, dt);
        const int joltFrame = static_cast<int>(std::lround(c.jolt * c.fps));
        for (int i = 1; i <= static_cast<int>(2 * c.fps); ++i) {
            Run({1, 0.0f, i == joltFrame ? 1.9f : 1.0f, 120.0f, 3.0f}, dt);
        }
        EXPECT_EQ(LatestTouchdown().g, c.inWindow ? 1.9f : 1.2f);
    }
}

TEST_F(TouchdownWatch, ABounceEndsTheFirstWindowAndIsATouchdownOfItsOwn) {
    Start();
    for (const Frame& f : Flare(-600.0f, -312.0f, 60)) Run(f);
    Run({1, 0.0f, 1.74f, 136.0f, 3.2f});                            // first contact, firm
    for (int i = 0; i < 6; ++i) Run({1, 0.0f, 1.5f, 136.0f, 3.3f});
    // Back in the air 0.12 s later, still inside the first window.
    for (int i = 0; i < 12; ++i) Run({0, 180.0f - 30.0f * static_cast<float>(i), 1.81f, 134.0f, 5.0f});
    const TouchdownRecord first = LatestTouchdown();
    EXPECT_EQ(first.count, 1);
    EXPECT_EQ(first.fpm, -312.0f);
    EXPECT_EQ(first.g, 1.81f) << "frames in the air after a touchdown are in its window";

    Run({0, -96.5f, 0.93f, 133.0f, 5.5f});
    Run({1, 0.0f, 1.12f, 133.0f, 5.1f});                            // second contact, 0.32 s after the first
    for (int i = 0; i < 80; ++i) Run({1, 0.0f, i == 3 ? 1.21f : 1.0f, 130.0f, 3.0f});
    const TouchdownRecord second = LatestTouchdown();
    EXPECT_EQ(second.count, 2);
    EXPECT_EQ(second.fpm, -96.5f);
    EXPECT_EQ(second.ias_kts, 133.0f);
    EXPECT_EQ(second.pitch_deg, 5.5f);
    EXPECT_EQ(second.g, 1.21f) << "the second window starts afresh";
}

TEST_F(TouchdownWatch, OnlyAGroundContactAfterAFrameInTheAirIsATouchdown) {
    // Started on the ground: the first frame only says where the aircraft is.
    Start();
    for (int i = 0; i < 30; ++i) Run({1, 0.0f, 1.0f, 0.0f, 0.0f});
    EXPECT_EQ(LatestTouchdown().count, 0);

    // Started in the air (a plugin reload on final): the first touchdown counts.
    SetUp();
    Start();
    Run({0, -240.0f, 1.0f, 140.0f, 3.0f});
    Run({1, 0.0f, 1.3f, 139.0f, 3.5f});
    EXPECT_EQ(LatestTouchdown().count, 1);
    EXPECT_EQ(LatestTouchdown().fpm, -240.0f);

    // A new start forgets what the last one saw.
    Start();
    EXPECT_EQ(LatestTouchdown().count, 0);
}

TEST_F(TouchdownWatch, ADatarefTheHostLacksIsNotReadAndGivesNoValue) {
    // No g_nrml: the touchdown is counted, its g is not a number (written null).
    standin::ResetDatarefs();
    standin::Publish(kOnGround, xplmType_Int);
    for (const char* path : {kVs, kIas, kTheta}) standin::Publish(path, xplmType_Float);
    Start();
    Run({0, -150.0f, 0.0f, 130.0f, 3.0f});
    Run({1, 0.0f, 0.0f, 130.0f, 3.0f});
    Run({1, 0.0f, 0.0f, 130.0f, 3.0f});
    EXPECT_EQ(LatestTouchdown().count, 1);
    EXPECT_EQ(LatestTouchdown().fpm, -150.0f);
    EXPECT_TRUE(std::isnan(LatestTouchdown().g));

    // No ground flag, or one of a kind the watcher cannot read: nothing is read.
    for (XPLMDataTypeID types : {xplmType_Unknown, xplmType_Float}) {
        standin::ResetDatarefs();
        if (types != xplmType_Unknown) standin::Publish(kOnGround, types);
        for (const char* path : {kVs, kG, kIas, kTheta}) standin::Publish(path, xplmType_Float);
        Start();
        standin::ResetReadCounts();
        Run({0, -150.0f, 1.0f, 130.0f, 3.0f});
        Run({1, 0.0f, 1.2f, 130.0f, 3.0f});
        EXPECT_EQ(standin::GetReadCounts().total(), 0);
        EXPECT_EQ(LatestTouchdown().count, 0);
    }
}

TEST_F(TouchdownWatch, AFrameReadsOnlyWhatItNeedsOfItsFiveDatarefsAndAllocatesNothing) {
    using Reads = std::vector<std::pair<std::string, long>>;
    struct Step {
        const char* what;
        Frame frame;
        Reads reads;
    };
    const Step steps[] = {
        {"on the ground", {1, 0.0f, 1.0f, 0.0f, 0.0f}, {{kOnGround, 1}}},
        {"in the air", {0, 900.0f, 1.1f, 160.0f, 8.0f},
         {{kOnGround, 1}, {kIas, 1}, {kTheta, 1}, {kVs, 1}}},
        {"touchdown", {1, 0.0f, 1.3f, 140.0f, 4.0f}, {{kOnGround, 1}, {kG, 1}}},
        {"window, on the ground", {1, 0.0f, 1.4f, 139.0f, 3.0f}, {{kOnGround, 1}, {kG, 1}}},
        {"window, in the air", {0, 50.0f, 1.2f, 139.0f, 3.0f},
         {{kOnGround, 1}, {kG, 1}, {kIas, 1}, {kTheta, 1}, {kVs, 1}}},
    };
    Start();
    for (const Step& s : steps) {
        SCOPED_TRACE(s.what);
        standin::ResetReadCounts();
        Run(s.frame);
        EXPECT_EQ(standin::ReadsByPath(), s.reads);
    }

    // Straight into the callback, as the scheduler and the setters allocate
    // for themselves.
    vantorra::BindTouchdownWatch();
    long allocated = 0;
    for (int i = 0; i < 200; ++i) {
        Show(steps[i % 5].frame);
        const long before = AllocationCount();
        vantorra::OnTouchdownFrame(1.0f / 60.0f, 1.0f / 60.0f, i, nullptr);
        allocated += AllocationCount() - before;
    }
    EXPECT_EQ(allocated, 0);
    EXPECT_GT(LatestTouchdown().count, 0);
}

}  // namespace
