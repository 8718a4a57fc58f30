// The touchdown watcher, fed synthetic frames through the stand-in's scheduler
// as the simulator would call it. Each frame is made from a known path, so the
// tests compare what the watcher records with the true values of the path at
// the moment of contact, not with a frame's value: the sink rate at every frame
// rate, sink, flare and slope of the table; what arms it and what must never
// give a landing; bounces, settling, the load factor's window; and what a
// frame reads and allocates.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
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

constexpr double kFeetPerMetre = 3.28084;
constexpr double kMetresPerDegree = 111195.0;
// The height of the aircraft's reference point above the ground with the
// gear resting on it: y_agl never reaches 0 on a real aircraft.
constexpr double kRestingAgl = 2.1;
// The simulator's clock at the contact: a float counted from its start,
// 0.24 ms coarse after an hour, 3.9 ms after 9 h (70000 s: 7.8 ms).
constexpr double kClockAtContact = 3000.0;

// One frame as the simulator shows it.
struct Frame {
    int onGround = 0;
    double agl = 300.0;  // metres, y_agl
    float g = 1.0f, ias = 140.0f, gsMps = 70.0f, pitch = 3.0f, roll = 0.0f, psi = 50.0f, hpath = 50.0f;
    float track = 50.0f;  // over the ground, degrees true: local_vx and local_vz follow from it and gsMps
    float tyres = 0.0f;   // tire_vertical_deflection_mtr of the two main gear, metres
    float vs = 0.0f;  // vh_ind_fpm, relative to the earth: the watcher must not use it
    double lat = 51.28, lon = 6.76, elevation = 400.0;
    float zulu = 52000.0f;
    double clock = 0.0;
    int paused = 0, replay = 0, override = 0, crashed = 0;
};

// A final approach to a contact at time 0: the sink rate relative to the
// ground is contactFpm at the contact, and was flareFpmPerS more per second
// before it over the last flareSeconds (the flare), steady before that. The
// runway rises by slopePercent along the track, so the earth's vertical speed
// differs from the ground's by slope times ground speed.
struct Path {
    double contactFpm = -180.0;
    double flareFpmPerS = 0.0;
    double slopePercent = 0.0;
    double flareSeconds = 3.0;
    double gsMps = 70.0;
    double clockAtContact = kClockAtContact;
    // The tyres' deflection at rest on the gear, metres; 0 for a gear that
    // does not give. From the touch on the aircraft sinks on into them at
    // the contact's rate, slowing as they take its weight.
    double restingDeflection = 0.0;

    double Deflection(double t) const {  // t >= 0
        if (restingDeflection <= 0.0) return 0.0;
        const double sink = -contactFpm / 196.850394;
        return restingDeflection * (1.0 - std::exp(-sink * t / restingDeflection));
    }

    double SinkMps(double t) const {  // t <= 0
        const double f = std::max(t, -flareSeconds);
        return (contactFpm + flareFpmPerS * f) / 196.850394;
    }
    double HeightAt(double t) const {  // of the gear above the ground, metres
        const double v0 = contactFpm / 196.850394, a = flareFpmPerS / 196.850394;
        const double f = std::max(t, -flareSeconds);
        double h = v0 * f + a * f * f / 2.0;
        if (t < -flareSeconds) h += SinkMps(-flareSeconds) * (t + flareSeconds);
        return h;
    }
    Frame At(double t) const {
        Frame f;
        const double along = gsMps * t;
        const double ground = 400.0 + slopePercent / 100.0 * along;
        f.onGround = t >= 0.0 ? 1 : 0;
        const double touch = kRestingAgl + restingDeflection;
        f.agl = t >= 0.0 ? touch - Deflection(t) : touch + HeightAt(t);
        f.tyres = static_cast<float>(t >= 0.0 ? Deflection(t) : 0.0);
        f.elevation = ground + f.agl;
        f.vs = static_cast<float>((t >= 0.0 ? 0.0 : SinkMps(t) * 196.850394) +
                                  slopePercent / 100.0 * gsMps * 196.850394);
        f.gsMps = static_cast<float>(gsMps);
        f.lat = 51.28 + along * std::cos(50.0 * M_PI / 180.0) / kMetresPerDegree;
        f.lon = 6.76 + along * std::sin(50.0 * M_PI / 180.0) / (kMetresPerDegree * std::cos(51.28 * M_PI / 180.0));
        f.ias = static_cast<float>(141.0 + t);  // slowing by a knot a second
        f.pitch = static_cast<float>(4.0 + 0.2 * t);
        f.clock = clockAtContact + t;
        f.zulu = static_cast<float>(52000.0 + t);
        return f;
    }
};

class TouchdownWatch : public ::testing::Test {
protected:
    void SetUp() override {
        standin::ResetDatarefs();
        standin::ResetFlightLoops();
        standin::PublishXPlane12Datarefs();
    }
    void TearDown() override { standin::ResetFlightLoops(); }

    // Binds and registers the watcher as XPluginStart does.
    void Start() {
        vantorra::BindTouchdownWatch();
        XPLMRegisterFlightLoopCallback(vantorra::OnTouchdownFrame, vantorra::kEveryFrame, nullptr);
    }

    static void Show(const Frame& f) {
        standin::SetInt("sim/flightmodel/failures/onground_any", f.onGround);
        standin::SetFloat("sim/flightmodel/position/y_agl", static_cast<float>(f.agl));
        standin::SetFloat("sim/flightmodel/forces/g_nrml", f.g);
        standin::SetFloat("sim/flightmodel/position/indicated_airspeed", f.ias);
        standin::SetFloat("sim/flightmodel/position/groundspeed", f.gsMps);
        standin::SetFloat("sim/flightmodel/position/theta", f.pitch);
        standin::SetFloat("sim/flightmodel/position/phi", f.roll);
        standin::SetFloat("sim/flightmodel/position/psi", f.psi);
        standin::SetFloat("sim/flightmodel/position/hpath", f.hpath);
        const double track = f.track * M_PI / 180.0;
        standin::SetFloat("sim/flightmodel/position/local_vx", static_cast<float>(f.gsMps * std::sin(track)));
        standin::SetFloat("sim/flightmodel/position/local_vz", static_cast<float>(-f.gsMps * std::cos(track)));
        standin::SetFloatArray("sim/flightmodel2/gear/tire_vertical_deflection_mtr", {f.tyres, f.tyres});
        standin::SetFloat("sim/flightmodel/position/vh_ind_fpm", f.vs);
        standin::SetDouble("sim/flightmodel/position/latitude", f.lat);
        standin::SetDouble("sim/flightmodel/position/longitude", f.lon);
        standin::SetDouble("sim/flightmodel/position/elevation", f.elevation);
        standin::SetFloat("sim/time/zulu_time_sec", f.zulu);
        standin::SetFloat("sim/time/total_running_time_sec", static_cast<float>(f.clock));
        standin::SetInt("sim/time/paused", f.paused);
        standin::SetInt("sim/time/is_in_replay", f.replay);
        standin::SetIntArray("sim/operation/override/override_planepath", {f.override});
        standin::SetInt("sim/flightmodel2/misc/has_crashed", f.crashed);
    }

    void Run(const Frame& f, double seconds = 1.0 / 60.0) {
        Show(f);
        const long before = standin::FlightLoopCalls();
        standin::RunFrame(seconds);
        ASSERT_EQ(standin::FlightLoopCalls(), before + 1) << "the watcher runs on every frame";
        ASSERT_EQ(standin::LastFlightLoopReturn(), vantorra::kEveryFrame);
    }

    // Frames of the path from `from` to `to` seconds around the contact, the
    // contact `phase` of a frame after the frame before it; first a frame
    // high enough to arm.
    void Fly(const Path& p, double fps, double phase, double from = -2.0, double to = 4.0) {
        const double dt = 1.0 / fps;
        Frame high = p.At(from);
        high.agl = 30.0;
        high.clock -= dt;
        Run(high, dt);
        for (double t = -phase * dt + std::ceil((from + phase * dt) / dt) * dt; t <= to; t += dt) Run(p.At(t), dt);
    }
};

TEST_F(TouchdownWatch, TheContactSinkRateIsTheGroundsAtTheMomentOfContactAtAnyFrameRate) {
    // The sink, flare and slope table at the frame rates pilots fly, with the
    // contact early, in the middle and late in its frame, an hour and a day
    // after the simulator started.
    struct Rate {
        double fps, boundFpm;
    };
    for (const Rate rate : {Rate{20, 10}, Rate{30, 5}, Rate{60, 5}, Rate{144, 5}}) {
        double worst = 0.0;
        for (double clock : {3000.0, 20000.0, 70000.0})
        for (double sink : {-50.0, -180.0, -400.0, -800.0}) {
            for (double flare : {0.0, 150.0, 300.0}) {
                for (double slope : {-1.0, 0.0, 1.0}) {
                    for (double phase : {0.1, 0.5, 0.9}) {
                        SCOPED_TRACE(testing::Message() << rate.fps << " fps, " << sink << " fpm, flare " << flare
                                                        << " fpm/s, slope " << slope << " %, phase " << phase
                                                        << ", clock " << clock << " s");
                        SetUp();
                        Start();
                        Path p;
                        p.contactFpm = sink;
                        p.flareFpmPerS = flare;
                        p.slopePercent = slope;
                        p.clockAtContact = clock;
                        Fly(p, rate.fps, phase);
                        const TouchdownRecord r = LatestTouchdown();
                        ASSERT_EQ(r.count, 1);
                        EXPECT_NEAR(r.fpm, sink, rate.boundFpm);
                        worst = std::max(worst, std::fabs(r.fpm - sink));
                    }
                }
            }
        }
        std::printf("%g fps: largest error %.2f fpm\n", rate.fps, worst);
    }
}

// A gear that gives: the contact frame's height is below the touch height by
// what the tyres took over the rest of that frame, which at 10 fps is a tenth
// of a second of sinking. The touch height (the height plus the deflection)
// still places the contact where it was, also when a pause begins on the
// contact's own frame and the next frame flown is the first the watcher
// reads, two frames after the last one in the air.
TEST_F(TouchdownWatch, TheContactIsWhereTheTyresTouchAtLowFrameRatesAndAcrossAPause) {
    struct Rate {
        double fps, boundFpm;
    };
    struct Approach {
        const char* what;
        double sink, flare;
    };
    for (const Rate rate : {Rate{10, 15}, Rate{20, 10}, Rate{30, 5}, Rate{60, 5}, Rate{144, 5}, Rate{240, 5}}) {
        double worst = 0.0;
        for (const Approach a : {Approach{"steady", -180.0, 0.0}, Approach{"steady", -420.0, 0.0},
                                 Approach{"flared", -150.0, 300.0}, Approach{"flared", -240.0, 400.0}}) {
            for (bool pausedContact : {false, true}) {
                for (double phase : {0.05, 0.5, 0.95}) {
                    SCOPED_TRACE(testing::Message() << rate.fps << " fps, " << a.what << " " << a.sink << " fpm, "
                                                    << (pausedContact ? "paused contact frame" : "flown through")
                                                    << ", phase " << phase);
                    SetUp();
                    Start();
                    Path p;
                    p.contactFpm = a.sink;
                    p.flareFpmPerS = a.flare;
                    p.restingDeflection = 0.08;
                    const double dt = 1.0 / rate.fps;
                    Frame high = p.At(-2.0);
                    high.agl = 30.0;
                    high.clock -= dt;
                    Run(high, dt);
                    bool first = true;
                    for (double t = -phase * dt + std::ceil((-2.0 + phase * dt) / dt) * dt; t <= 1.0; t += dt) {
                        Frame f = p.At(t);
                        if (pausedContact && t >= 0.0 && first) {
                            // Flown, then paused: the clock moved on this frame
                            // and stands on the frames of the pause.
                            first = false;
                            f.paused = 1;
                            for (int i = 0; i < 20; ++i) Run(f, dt);
                            continue;
                        }
                        Run(f, dt);
                    }
                    const TouchdownRecord r = LatestTouchdown();
                    ASSERT_EQ(r.count, 1);
                    EXPECT_NEAR(r.fpm, a.sink, rate.boundFpm);
                    worst = std::max(worst, std::fabs(r.fpm - a.sink));
                }
            }
        }
        std::printf("%g fps, tyres 8 cm: largest error %.2f fpm\n", rate.fps, worst);
    }
}

// On the rollout the ground flag may fall for single frames while the
// aircraft stays on its gear: no bounce, and the landing settles 3 s after
// its contact as without them. A skip of 0.25 s that rises 3 cm is a bounce
// at every frame rate.
TEST_F(TouchdownWatch, FlickersOfTheGroundFlagOnTheGearAreNoBouncesButASkipIs) {
    struct Case {
        const char* what;
        double fps;
        bool skip;  // else a dozen single-frame flickers
    };
    for (const Case c : {Case{"flickers", 10, false}, Case{"flickers", 20, false}, Case{"flickers", 60, false},
                         Case{"flickers", 240, false}, Case{"skip", 10, true}, Case{"skip", 20, true},
                         Case{"skip", 60, true}, Case{"skip", 240, true}}) {
        SCOPED_TRACE(testing::Message() << c.what << " at " << c.fps << " fps");
        SetUp();
        Start();
        Path p;
        p.contactFpm = -200.0;
        p.restingDeflection = 0.08;
        const double dt = 1.0 / c.fps;
        Fly(p, c.fps, 0.5, -2.0, 0.2);
        ASSERT_EQ(LatestTouchdown().count, 1);
        const double contact = 0.2 - std::fmod(0.2 + 0.5 * dt, dt) + dt;  // first frame time after 0.2, roughly
        int flickers = 0;
        double skipStart = -1.0;
        bool settledEarly = false;
        for (double t = contact; t <= 6.0; t += dt) {
            Frame f = p.At(t);
            // 1.2 s after the contact, past the load factor's second: a jolt
            // that a restarted window would take.
            if (std::fabs(t - 1.5) < dt / 2.0) f.g = 2.2f;
            if (!c.skip) {
                // Every 0.2 s from 0.3 s on, one frame: a dozen by 2.7 s.
                const int slot = static_cast<int>(std::floor((t - 0.3) / 0.2 + 1e-9));
                const double into = t - 0.3 - slot * 0.2;
                if (t >= 0.3 && slot < 12 && into < dt - 1e-9) {
                    f.onGround = 0;
                    ++flickers;
                }
            } else if (t >= 0.5 && t < 0.75) {
                // Thrown up at 90 fpm and back under a constant pull: 3 cm at the top.
                if (skipStart < 0.0) skipStart = t;
                const double tau = t - 0.5, sink = 90.0 / 196.850394, pull = 2.0 * sink / 0.25;
                f.onGround = 0;
                f.tyres = 0.0f;
                f.agl = kRestingAgl + p.restingDeflection + sink * tau - pull * tau * tau / 2.0;
            }
            Run(f, dt);
            if (t < 2.9 && LatestTouchdown().settled) settledEarly = true;
        }
        const TouchdownRecord r = LatestTouchdown();
        EXPECT_FALSE(settledEarly);
        EXPECT_TRUE(r.settled);
        if (c.skip) {
            EXPECT_EQ(r.bounces, 1);
        } else {
            EXPECT_EQ(flickers, 12);
            EXPECT_EQ(r.bounces, 0);
            EXPECT_LT(r.g, 2.2f) << "the load factor's second did not start again";
        }
    }
}

TEST_F(TouchdownWatch, TheRecordIsTheFirstContactsWithItsBouncesUntilItSettles) {
    Start();
    Path p;
    p.contactFpm = -312.0;
    Fly(p, 60, 0.4, -2.0, 0.05);
    TouchdownRecord r = LatestTouchdown();
    ASSERT_EQ(r.count, 1);
    EXPECT_NEAR(r.fpm, -312.0, 5.0);
    EXPECT_EQ(r.bounces, 0);
    EXPECT_FALSE(r.settled);
    // The contact's own values: from whichever frame was nearer the contact.
    EXPECT_NEAR(r.ias_kts, 141.0, 0.02);
    EXPECT_NEAR(r.gs_kts, 70.0 * 1.943844, 0.05);
    EXPECT_NEAR(r.pitch_deg, 4.0, 0.01);
    EXPECT_NEAR(r.lat, 51.28, 1e-5);
    EXPECT_NEAR(r.lon, 6.76, 1e-5);
    EXPECT_NEAR(r.zulu_sec, 52000.0, 0.02);

    // A skip: 0.25 s in the air, back at -90 fpm, a harder jolt on the second
    // contact. Still one landing, its values the first contact's.
    Frame f = p.At(0.1);
    for (int i = 0; i < 15; ++i) {
        f.onGround = 0;
        f.agl = kRestingAgl + 0.2;
        f.clock += 1.0 / 60.0;
        f.g = 0.9f;
        Run(f);
    }
    f.onGround = 1;
    f.agl = kRestingAgl;
    for (int i = 0; i < 60 * 4; ++i) {
        f.clock += 1.0 / 60.0;
        f.g = i == 50 ? 1.61f : i == 70 ? 2.5f : 1.0f;  // 0.85 s and 1.18 s after the second contact
        Run(f);
        r = LatestTouchdown();
        if (i == 60 * 3 - 3) {
            EXPECT_FALSE(r.settled) << "just under 3 s on the ground";
        }
    }
    r = LatestTouchdown();
    EXPECT_EQ(r.count, 1);
    EXPECT_EQ(r.bounces, 1);
    EXPECT_NEAR(r.fpm, -312.0, 5.0);
    EXPECT_EQ(r.g, 1.61f) << "the peak until 1 s after the last contact, not later";
    EXPECT_TRUE(r.settled);

    // A contact after it settled is no bounce and no landing (a wheel lift
    // on the taxiway).
    for (int onGround : {0, 0, 0, 0, 0, 0, 1, 1}) {
        f.onGround = onGround;
        f.clock += 1.0 / 60.0;
        Run(f);
    }
    EXPECT_EQ(LatestTouchdown().bounces, 1);
    EXPECT_EQ(LatestTouchdown().count, 1);
}

// At high time acceleration a frame is more simulated time than any frame
// flown at real time: the landing's second of load factor and its 3 s to
// settle still pass in simulated time.
TEST_F(TouchdownWatch, FramesOfHighTimeAccelerationStillCloseTheLoadWindowAndSettle) {
    Start();
    Path p;
    Fly(p, 60, 0.5, -2.0, 0.02);
    ASSERT_EQ(LatestTouchdown().count, 1);
    Frame f = p.At(0.02);
    for (int i = 0; i < 6; ++i) {  // 0.6 s of flight a frame
        f.clock += 0.6;
        f.g = i == 2 ? 2.4f : 1.0f;  // 1.8 s after the contact: past its second
        Run(f);
    }
    const TouchdownRecord r = LatestTouchdown();
    EXPECT_TRUE(r.settled);
    EXPECT_LT(r.g, 2.4f);
    for (int onGround : {0, 1}) {  // a wheel lift once settled: no bounce
        f.onGround = onGround;
        f.clock += 0.6;
        Run(f);
    }
    EXPECT_EQ(LatestTouchdown().bounces, 0);
    EXPECT_EQ(LatestTouchdown().count, 1);
}

TEST_F(TouchdownWatch, ATouchAndGoThatClimbsPast50FeetIsTwoLandings) {
    Start();
    Path p;
    Fly(p, 60, 0.5, -2.0, 1.0);
    Frame f = p.At(1.0);
    f.onGround = 0;
    f.agl = 16.0;  // past 50 ft: armed again, the first landing settled
    f.clock += 1.0 / 60.0;
    Run(f);
    EXPECT_TRUE(LatestTouchdown().settled);
    Path second;
    second.contactFpm = -240.0;
    for (double t = -2.0; t <= 0.5; t += 1.0 / 60.0) {
        Frame g = second.At(t);
        g.clock += 10.0;
        Run(g);
    }
    EXPECT_EQ(LatestTouchdown().count, 2);
    EXPECT_EQ(LatestTouchdown().bounces, 0);
    EXPECT_NEAR(LatestTouchdown().fpm, -240.0, 5.0);
}

TEST_F(TouchdownWatch, WhatIsNotFlyingNeverGivesALanding) {
    struct Case {
        const char* what;
        // Changes a frame of the approach at time t (seconds to the contact).
        void (*change)(Frame& f, double t);
        int count;
    };
    const Case cases[] = {
        {"the approach as flown", [](Frame&, double) {}, 1},
        {"in replay", [](Frame& f, double) { f.replay = 1; }, 0},
        {"a replay begun high in the air, once armed", [](Frame& f, double t) { f.replay = t > -3.5 ? 1 : 0; }, 0},
        {"paused from the last 50 ft on", [](Frame& f, double t) { f.paused = t > -3.5 ? 1 : 0; }, 0},
        {"replay ends on the ground", [](Frame& f, double t) { f.replay = t < 0.5 ? 1 : 0; }, 0},
        {"position overridden", [](Frame& f, double) { f.override = 1; }, 0},
        {"crashed", [](Frame& f, double t) { f.crashed = t >= 0.0 ? 1 : 0; }, 0},
        {"moved onto the runway from 2 km out",
         [](Frame& f, double t) {
             if (t < -0.3) f.lat -= 2000.0 / kMetresPerDegree;
         },
         0},
        {"moved down from 300 m",
         [](Frame& f, double t) {
             if (t < -0.3) {
                 f.agl += 300.0;
                 f.elevation += 300.0;
             }
         },
         0},
        {"armed only below 50 ft", [](Frame& f, double) { f.agl = std::min(f.agl, 14.0); }, 0},
        // Still above 50 ft after the move: armed again at once.
        {"moved 2 km while above 50 ft",
         [](Frame& f, double t) {
             if (t < -3.7) f.lon -= 2000.0 / (kMetresPerDegree * 0.6);
         },
         1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SetUp();
        Start();
        Path p;
        p.flareSeconds = 5.0;
        for (double t = -4.0; t <= 1.0; t += 1.0 / 60.0) {
            Frame f = p.At(t);
            if (t < -3.5) f.agl = 40.0;  // armed, as after any approach
            c.change(f, t);
            Run(f);
        }
        EXPECT_EQ(LatestTouchdown().count, c.count);
    }
}

TEST_F(TouchdownWatch, TimeCompressionIsNoMoveButAMapMoveIsOneAtEveryMultiplier) {
    // A cruise at 250 m/s high in the air (looked at every 8th frame) and a
    // taxi at 15 m/s on the ground (every 8th frame) and a final at 70 m/s
    // below 50 ft (every frame), at the products of the sim rate and the
    // distance multiplier the simulator offers, at 24 and 60 fps: what the
    // aircraft flies is no move, also on the frame the compression ends; then
    // a map move of 50 km (the cruise), 10 km (the taxi, the final) is one.
    struct Leg {
        const char* what;
        int onGround;
        double agl, gsMps, moveMetres;
    };
    struct Rate {
        int simSpeed;
        float distance;
    };
    for (const Leg leg : {Leg{"cruise", 0, 10000.0, 250.0, 50000.0}, Leg{"taxi", 1, kRestingAgl, 15.0, 10000.0},
                          Leg{"final", 0, 10.0, 70.0, 10000.0}}) {
        for (const Rate rate : {Rate{1, 1.0f}, Rate{16, 1.0f}, Rate{1, 16.0f}, Rate{4, 8.0f}, Rate{16, 16.0f}}) {
            for (double fps : {24.0, 60.0}) {
                SCOPED_TRACE(testing::Message() << leg.what << ", sim rate " << rate.simSpeed << ", distance "
                                                << rate.distance << ", " << fps << " fps");
                SetUp();
                Start();
                standin::SetInt("sim/time/sim_speed", rate.simSpeed);
                standin::SetFloat("sim/time/ground_speed_flt", rate.distance);
                const double dt = 1.0 / fps;
                const double perFrame = leg.gsMps * rate.simSpeed * rate.distance * dt;
                Frame f;
                f.onGround = leg.onGround;
                f.gsMps = static_cast<float>(leg.gsMps);
                f.agl = leg.onGround != 0 ? kRestingAgl : std::max(40.0, leg.agl);
                f.elevation = 400.0 + f.agl;
                Run(f, dt);  // armed on an approach, or parked
                f.agl = leg.agl;
                f.elevation = 400.0 + f.agl;
                const unsigned before = vantorra::TouchdownRepositionCount();
                for (int i = 0; i < 5 * static_cast<int>(fps); ++i) {
                    f.lat += perFrame / kMetresPerDegree;
                    f.clock += dt * rate.simSpeed;
                    Run(f, dt);
                }
                EXPECT_EQ(vantorra::TouchdownRepositionCount(), before) << "flown, not moved";
                // The compression ends: the host shows the multipliers back
                // at 1 on a frame whose move was still flown at them.
                standin::SetInt("sim/time/sim_speed", 1);
                standin::SetFloat("sim/time/ground_speed_flt", 1.0f);
                const double realPerFrame = leg.gsMps * dt;
                for (int i = 0; i < 16; ++i) {
                    f.lat += (i == 0 ? perFrame : realPerFrame) / kMetresPerDegree;
                    f.clock += i == 0 ? dt * rate.simSpeed : dt;
                    Run(f, dt);
                }
                EXPECT_EQ(vantorra::TouchdownRepositionCount(), before) << "the last compressed frame, not moved";
                f.lat += leg.moveMetres / kMetresPerDegree;
                for (int i = 0; i < 16; ++i) {
                    Run(f, dt);
                    f.lat += realPerFrame / kMetresPerDegree;
                    f.clock += dt;
                }
                EXPECT_EQ(vantorra::TouchdownRepositionCount(), before + 1) << "moved on the map";
            }
        }
    }
}

TEST_F(TouchdownWatch, APauseInTheFlareLeavesTheLandingToBeCaughtAfterIt) {
    Start();
    Path p;
    p.contactFpm = -150.0;
    p.flareFpmPerS = 200.0;
    for (double t = -2.0; t <= -0.1; t += 1.0 / 60.0) {
        Frame f = p.At(t);
        if (t < -1.9) f.agl = 30.0;
        Run(f);
    }
    // Paused 0.1 s above the runway, the clock standing still; then the
    // simulator runs on.
    Frame held = p.At(-0.1);
    held.paused = 1;
    for (int i = 0; i < 300; ++i) Run(held);
    EXPECT_EQ(LatestTouchdown().count, 0);
    for (double t = -0.1 + 1.0 / 60.0; t <= 1.0; t += 1.0 / 60.0) Run(p.At(t));
    EXPECT_EQ(LatestTouchdown().count, 1);
    EXPECT_NEAR(LatestTouchdown().fpm, -150.0, 5.0);
}

TEST_F(TouchdownWatch, MessagesDisarmOnACrashAndStartANewFlightForTheUsersAircraft) {
    Start();
    Path p;
    Fly(p, 60, 0.5);
    ASSERT_EQ(LatestTouchdown().count, 1);

    // Another aircraft loaded changes nothing; the user's starts the flight
    // anew: no landing, nothing armed by what came before.
    vantorra::OnTouchdownMessage(vantorra::kMessagePlaneLoaded, reinterpret_cast<void*>(std::intptr_t{1}));
    EXPECT_EQ(LatestTouchdown().count, 1);
    for (int message : {vantorra::kMessagePlaneLoaded, vantorra::kMessageAirportLoaded}) {
        SetUp();
        Start();
        Path armed;
        Fly(armed, 60, 0.5, -2.0, -0.5);
        vantorra::OnTouchdownMessage(message, nullptr);
        const TouchdownRecord r = LatestTouchdown();
        EXPECT_EQ(r.count, 0);
        for (double t = -0.5; t <= 1.0; t += 1.0 / 60.0) Run(armed.At(t));
        EXPECT_EQ(LatestTouchdown().count, 0) << "disarmed by message " << message;
    }

    SetUp();
    Start();
    Fly(p, 60, 0.5, -2.0, -0.5);
    vantorra::OnTouchdownMessage(vantorra::kMessagePlaneCrashed, nullptr);
    for (double t = -0.5; t <= 1.0; t += 1.0 / 60.0) Run(p.At(t));
    EXPECT_EQ(LatestTouchdown().count, 0);
}

// The crab is the heading against the track over the ground, which the
// velocity gives. hpath, "the heading the aircraft actually flies
// (hpath+beta=psi)", is the heading itself in a crab flown without sideslip.
TEST_F(TouchdownWatch, CrabIsTheNoseRightOfTheGroundTrackAcrossNorth) {
    struct Case {
        float psi, track, gsMps, crab;  // crab not a number: no track to be against
    };
    const float none = std::numeric_limits<float>::quiet_NaN();
    for (const Case c : {Case{55.0f, 50.0f, 70.0f, 5.0f}, Case{2.0f, 358.0f, 70.0f, 4.0f},
                         Case{357.0f, 3.0f, 70.0f, -6.0f}, Case{182.0f, 178.5f, 65.0f, 3.5f},
                         Case{90.0f, 0.0f, 0.2f, none}}) {
        SCOPED_TRACE(testing::Message() << c.psi << " over " << c.track << " at " << c.gsMps << " m/s");
        SetUp();
        Start();
        Path p;
        p.gsMps = c.gsMps;
        for (double t = -2.0; t <= 0.2; t += 1.0 / 60.0) {
            Frame f = p.At(t);
            if (t < -1.9) f.agl = 30.0;
            f.psi = c.psi;
            f.hpath = c.psi;
            f.track = c.track;
            f.roll = -1.5f;
            Run(f);
        }
        if (c.crab == c.crab) {
            EXPECT_NEAR(LatestTouchdown().crab_deg, c.crab, 1e-3);
        } else {
            EXPECT_TRUE(std::isnan(LatestTouchdown().crab_deg)) << LatestTouchdown().crab_deg;
        }
        EXPECT_EQ(LatestTouchdown().heading, c.psi);
        EXPECT_EQ(LatestTouchdown().roll_deg, -1.5f);
    }
}

TEST_F(TouchdownWatch, ADatarefTheHostLacksIsNotReadAndGivesNoValue) {
    // No g_nrml and no zulu time: the landing is counted, those are not numbers (written null).
    standin::ResetDatarefs();
    for (const standin::DeclaredDataref& d : standin::XPlaneDatarefs(standin::kNewestXPlane)) {
        if (d.path != "sim/flightmodel/forces/g_nrml" && d.path != "sim/time/zulu_time_sec") {
            standin::Publish(d.path, d.types);
        }
    }
    Start();
    std::vector<std::string> missing;
    static std::vector<std::string>* into;
    into = &missing;
    vantorra::ForEachMissingTouchdownDataref([](const char* path) { into->push_back(path); });
    EXPECT_EQ(missing, (std::vector<std::string>{"sim/flightmodel/forces/g_nrml", "sim/time/zulu_time_sec"}));
    Path p;
    Fly(p, 60, 0.5);
    EXPECT_EQ(LatestTouchdown().count, 1);
    EXPECT_NEAR(LatestTouchdown().fpm, -180.0, 5.0);
    EXPECT_TRUE(std::isnan(LatestTouchdown().g));
    EXPECT_TRUE(std::isnan(LatestTouchdown().zulu_sec));

    // No ground flag, or one of a kind the watcher cannot read: nothing is read.
    for (XPLMDataTypeID types : {xplmType_Unknown, xplmType_Float}) {
        standin::ResetDatarefs();
        for (const standin::DeclaredDataref& d : standin::XPlaneDatarefs(standin::kNewestXPlane)) {
            if (d.path != "sim/flightmodel/failures/onground_any") standin::Publish(d.path, d.types);
        }
        if (types != xplmType_Unknown) standin::Publish("sim/flightmodel/failures/onground_any", types);
        Start();
        standin::ResetReadCounts();
        Fly(p, 60, 0.5);
        EXPECT_EQ(standin::GetReadCounts().total(), 0);
        EXPECT_EQ(LatestTouchdown().count, 0);
    }
}

// Armed and high in the air, as on nearly every frame of a flight: the ground
// flag and the height, no more; at the gate the ground flag alone.
TEST_F(TouchdownWatch, AFrameHighInTheAirReadsOnlyWhatItNeedsAndNoFrameAllocates) {
    Start();
    // At the gate, on the ground as on the frame before, no landing open:
    // the ground flag alone.
    Frame parked;
    parked.onGround = 1;
    parked.agl = kRestingAgl;
    Run(parked);
    standin::ResetReadCounts();
    Run(parked);
    EXPECT_EQ(standin::ReadsByPath(), (std::vector<std::pair<std::string, long>>{
                                          {"sim/flightmodel/failures/onground_any", 1}}));
    Frame cruise;
    cruise.agl = 10000.0;
    cruise.clock = 100.0;
    Run(cruise);
    standin::ResetReadCounts();
    cruise.clock += 1.0 / 60.0;
    Run(cruise);
    const std::vector<std::pair<std::string, long>> reads = {
        {"sim/flightmodel/failures/onground_any", 1}, {"sim/flightmodel/position/y_agl", 1}};
    EXPECT_EQ(standin::ReadsByPath(), reads);
    // Where it is, every 8th frame high in the air.
    standin::ResetReadCounts();
    for (int i = 0; i < 16; ++i) Run(cruise);
    EXPECT_EQ(standin::ReadsOf("sim/flightmodel/position/latitude"), 2);

    // Straight into the callback, as the scheduler and the setters allocate
    // for themselves: an approach, a contact, a bounce, the rollout.
    vantorra::BindTouchdownWatch();
    Path p;
    long allocated = 0;
    int n = 0;
    for (double t = -2.0; t <= 4.0; t += 1.0 / 60.0, ++n) {
        Frame f = p.At(t);
        if (n == 0) f.agl = 30.0;
        if (t > 0.2 && t < 0.4) {
            f.onGround = 0;
            f.agl += 0.1;
        }
        Show(f);
        const long before = AllocationCount();
        vantorra::OnTouchdownFrame(1.0f / 60.0f, 1.0f / 60.0f, n, nullptr);
        allocated += AllocationCount() - before;
    }
    EXPECT_EQ(allocated, 0);
    EXPECT_EQ(LatestTouchdown().count, 1);
    EXPECT_EQ(LatestTouchdown().bounces, 1);
    EXPECT_TRUE(LatestTouchdown().settled);
}

}  // namespace
