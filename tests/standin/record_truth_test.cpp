// The flight record's truth as the stand-in keeps it, fed frames made by
// hand: which frames each member is of, and when a flight begins.
#include <gtest/gtest.h>

#include <string>

#include "flight.h"
#include "record_truth.h"

namespace {

using simhost::FlightState;
using simhost::Phase;
using simhost::RecordFrame;
using simhost::RecordTruth;

constexpr double kFrame = 1.0 / 60.0;
// One knot is 1852 m in 3600 s, so 90 kt is 46.3 m/s. The state keeps ground speed as a float in
// metres a second, which is why speeds read back in knots are compared within a tolerance.
constexpr double kKnot = 1852.0 / 3600.0;

// The member's value as the truth tells it: a number's text, or "null".
std::string Member(const RecordTruth& truth, const std::string& name) {
    // The space added at the end lets the last member end at a space like the others. The search
    // takes in the space before the name and the equals sign after it, so a longer name that
    // merely contains this one does not match.
    const std::string text = truth.Text() + " ";
    const std::size_t at = text.find(" " + name + "=");
    if (at == std::string::npos) return "missing";
    const std::size_t from = at + name.size() + 2;
    return text.substr(from, text.find(' ', from) - from);
}

double Number(const RecordTruth& truth, const std::string& name) {
    // std::stod throws on "null" and "missing", so a member without a number fails the test
    // instead of passing for zero.
    return std::stod(Member(truth, name));
}

// A moment in the cruise, engines running, flown.
FlightState Air() {
    // Load factor and bank stay at FlightState's defaults, and the test of the extremes counts on
    // these being 1 and 0. The 35000 ft keep this speed out of the member for flight below 10000
    // ft.
    FlightState s;
    s.phase = Phase::Cruise;
    s.onGround = 0;
    s.engineRunning[0] = s.engineRunning[1] = 1;
    s.indicatedKts = 250.0f;
    s.indicatedAltFt = 35000.0f;
    s.theta = 2.0f;
    return s;
}

FlightState Ground(Phase phase, double kts) {
    FlightState s;
    s.phase = phase;
    s.onGround = 1;
    s.engineRunning[0] = s.engineRunning[1] = 1;
    s.groundMps = static_cast<float>(kts * kKnot);
    return s;
}

// Feeds a frame one frame period after the last on the aircraft's clock.
struct Feeder {
    RecordTruth truth;
    double clock = 100.0;
    // The state comes by value because the call stamps its own clock on it, and the frame's
    // pointer to that copy is good only until the call returns. Clock step and wall time are
    // separate, so a test can stop the aircraft's clock while real time runs on, or run it at
    // double pace.
    void operator()(FlightState s, RecordFrame::Roll roll = RecordFrame::None, bool replay = false,
                    bool crashed = false, double clockStep = kFrame, double wall = kFrame) {
        clock += clockStep;
        s.flightSeconds = clock;
        RecordFrame f;
        f.state = &s;
        f.wallSeconds = wall;
        f.replay = replay;
        f.crashed = crashed;
        f.roll = roll;
        truth.Frame(f);
    }
};

TEST(RecordTruthTest, TheTaxiSpeedIsOfTheGroundOutsideEachRollAndTheLastThirtyKnotsOfTheOthers) {
    const struct {
        RecordFrame::Roll roll;
        Phase phase;
        double kts;
        bool counted;
    } cases[] = {
        {RecordFrame::None, Phase::TaxiOut, 35.0, true},       {RecordFrame::Takeoff, Phase::TakeoffRoll, 20.0, false},
        {RecordFrame::Takeoff, Phase::TakeoffRoll, 90.0, false}, {RecordFrame::Rejected, Phase::TaxiOut, 45.0, false},
        {RecordFrame::Rejected, Phase::TaxiOut, 29.5, true},   {RecordFrame::Rollout, Phase::Rollout, 31.0, false},
        {RecordFrame::Rollout, Phase::Rollout, 29.5, true},    {RecordFrame::None, Phase::TaxiIn, 0.0, true},
    };
    for (const auto& k : cases) {
        Feeder feed;
        feed.truth.Begin(0.0);
        // Each case is a single frame into a fresh truth. At 29.5 kt in a roll there is no earlier
        // frame to show braking, so the frame counts at once.
        feed(Ground(k.phase, k.kts), k.roll);
        if (k.counted) {
            EXPECT_NEAR(Number(feed.truth, "max_taxi_gs_kts"), k.kts, 1e-3) << k.kts;
        } else {
            EXPECT_EQ(Member(feed.truth, "max_taxi_gs_kts"), "null") << k.kts;
        }
        EXPECT_EQ(Member(feed.truth, "max_g"), "null") << "no frame in the air";
    }
    // Below 30 kt a rollout, and a rejected roll, brake on until a frame's
    // speed falls by less than 0.5 kt a second: from that frame on it is taxi.
    for (const RecordFrame::Roll roll : {RecordFrame::Rollout, RecordFrame::Rejected}) {
        Feeder feed;
        feed.truth.Begin(0.0);
        feed(Ground(Phase::Rollout, 35.0), roll);
        // The 120 frames run from 29.9 down to 23.95 kt, under the 30 kt limit throughout, but
        // losing 0.05 kt a frame is 3 kt a second and still braking.
        for (int i = 0; i < 120; ++i) feed(Ground(Phase::Rollout, 29.9 - 0.05 * i), roll);  // 3 kt a second
        EXPECT_EQ(Member(feed.truth, "max_taxi_gs_kts"), "null") << "the braking's tail";
        // The loop's last frame, index 119, was at 23.95 kt. This one is 23.945 kt, and 0.005 kt
        // in a sixtieth of a second is below the 0.5 kt a second that ends the braking.
        const double slowing = 29.9 - 0.05 * 119 - 0.005;  // 0.3 kt a second: rolling, no braking
        feed(Ground(Phase::TaxiIn, slowing));
        EXPECT_NEAR(Number(feed.truth, "max_taxi_gs_kts"), slowing, 1e-3);
        feed(Ground(Phase::TaxiIn, 26.0));
        EXPECT_NEAR(Number(feed.truth, "max_taxi_gs_kts"), 26.0, 1e-3) << "and taxi after it";
    }
}

TEST(RecordTruthTest, OnlyFlownFramesInTheAirMakeTheExtremesAndThePauseCountsItsRealTime) {
    Feeder feed;
    feed.truth.Begin(24000.0);
    // One flown frame sets the baseline of 1 g, no bank and 250 kt, which the unflown frames below
    // must leave as it is.
    feed(Air());
    FlightState pull = Air();
    pull.gLoad = 2.5f;
    pull.phi = -50.0f;
    pull.theta = 20.0f;
    pull.indicatedKts = 400.0f;
    // A pause (the clock stands, half a second of wall time each), a replay,
    // a slew, a crash: none of them is flown.
    FlightState paused = pull;
    paused.paused = 1;
    feed(paused, RecordFrame::None, false, false, 0.0, 0.5);
    feed(paused, RecordFrame::None, false, false, 0.0, 0.25);
    feed(pull, RecordFrame::None, true);
    FlightState slew = pull;
    slew.slew = 1;
    feed(slew);
    feed(pull, RecordFrame::None, false, true);
    EXPECT_NEAR(Number(feed.truth, "max_g"), 1.0, 1e-6);
    EXPECT_NEAR(Number(feed.truth, "max_bank_deg"), 0.0, 1e-6);
    EXPECT_NEAR(Number(feed.truth, "max_ias_kts"), 250.0, 1e-6);
    EXPECT_NEAR(Number(feed.truth, "paused_sec"), 0.75, 1e-6);
    EXPECT_NEAR(Number(feed.truth, "airborne_sec"), 0.0, 1e-9) << "the first frame tells where the clock is";

    // The same pull is now flown, so its values must count this time.
    feed(pull);
    FlightState push = Air();
    push.gLoad = 0.3f;
    push.theta = -4.0f;
    // Below 10000 ft the push's 260 kt counts for the low-altitude member, while the pull's 400 kt
    // at 35000 ft does not.
    push.indicatedAltFt = 9000.0f;
    push.indicatedKts = 260.0f;
    feed(push);
    EXPECT_NEAR(Number(feed.truth, "max_g"), 2.5, 1e-4);
    EXPECT_NEAR(Number(feed.truth, "min_g"), 0.3, 1e-4);
    EXPECT_NEAR(Number(feed.truth, "max_bank_deg"), 50.0, 1e-4) << "absolute";
    EXPECT_NEAR(Number(feed.truth, "max_pitch_deg"), 20.0, 1e-4);
    EXPECT_NEAR(Number(feed.truth, "min_pitch_deg"), -4.0, 1e-4);
    EXPECT_NEAR(Number(feed.truth, "max_ias_kts"), 400.0, 1e-4);
    EXPECT_NEAR(Number(feed.truth, "max_ias_below_10000_kts"), 260.0, 1e-4) << "as the altimeter shows";
    // Two flown frames followed the baseline. The replay, slew and crash frames moved the clock
    // too, but their time must not be counted.
    EXPECT_NEAR(Number(feed.truth, "airborne_sec"), 2.0 * kFrame, 1e-3);
    // The longest wall time of a single frame, here the first paused one, not the 0.75 s sum of
    // both.
    EXPECT_NEAR(Number(feed.truth, "frame_wall_sec"), 0.5, 1e-4);
}

TEST(RecordTruthTest, TimeCompressionIsTheProductOfBothMultipliersAndItsSecondsTheClocks) {
    Feeder feed;
    feed.truth.Begin(0.0);
    feed(Air());
    EXPECT_NEAR(Number(feed.truth, "max_time_compression"), 1.0, 1e-6) << "1 when none was used";
    FlightState compressed = Air();
    compressed.simSpeed = 2;
    compressed.groundSpeed = 4;
    // Thirty frames of 2/60 s make one second on the aircraft's clock but only half a second of
    // wall time. The clock runs at double pace while the product is 8, so the factor has to come
    // from the multipliers and not from the clock's step.
    for (int i = 0; i < 30; ++i) feed(compressed, RecordFrame::None, false, false, 2.0 * kFrame);
    feed(Air());
    EXPECT_NEAR(Number(feed.truth, "max_time_compression"), 8.0, 1e-6);
    EXPECT_NEAR(Number(feed.truth, "time_compressed_sec"), 1.0, 1e-3);
    EXPECT_NEAR(Number(feed.truth, "frame_clock_sec"), 2.0 * kFrame, 1e-4);
}

TEST(RecordTruthTest, TheTakeoffIsTheLiftOffFramesAndFuelCountsOnceAnEngineHasRun) {
    Feeder feed;
    feed.truth.Begin(0.0);
    FlightState gate = Ground(Phase::Boarding, 0.0);
    gate.engineRunning[0] = gate.engineRunning[1] = 0;
    feed(gate);
    EXPECT_FALSE(feed.truth.Refuelled(500.0)) << "the load, before the engines start";
    feed(Ground(Phase::TaxiOut, 15.0));
    // Only this load counts: the total below is 1000, not 1500, because the 500 came before any
    // frame with an engine running.
    EXPECT_TRUE(feed.truth.Refuelled(1000.0));
    feed(Ground(Phase::Rotation, 150.0), RecordFrame::Takeoff);
    FlightState lift = Air();
    // The phase is Rotation on both sides of the lift-off, so onGround is what tells the two
    // frames apart.
    lift.phase = Phase::Rotation;
    lift.zuluSeconds = 24612.5;
    lift.indicatedKts = 154.5f;
    lift.theta = 8.25f;
    lift.psi = 332.0f;
    lift.latitude = 47.45;
    lift.longitude = 8.55;
    lift.totalKg = 63593.0f;
    lift.fuelKg = 8980.0f;
    feed(lift);
    FlightState climb = lift;
    climb.indicatedKts = 170.0f;
    // A second airborne frame, at 170 kt, must not replace the 154.5 kt taken at lift-off.
    feed(climb);
    EXPECT_NEAR(Number(feed.truth, "takeoff_zulu_sec"), 24612.5, 1e-3);
    EXPECT_NEAR(Number(feed.truth, "takeoff_ias_kts"), 154.5, 1e-3);
    EXPECT_NEAR(Number(feed.truth, "takeoff_pitch_deg"), 8.25, 1e-3);
    EXPECT_NEAR(Number(feed.truth, "takeoff_heading"), 332.0, 1e-3);
    EXPECT_NEAR(Number(feed.truth, "takeoff_weight_kg"), 63593.0, 0.1);
    EXPECT_NEAR(Number(feed.truth, "fuel_added_kg"), 1000.0, 1e-6);
    // A flight that begins in the air has no take-off.
    Feeder late;
    late.truth.Begin(0.0);
    late(climb);
    EXPECT_EQ(Member(late.truth, "takeoff_zulu_sec"), "null");
}

TEST(RecordTruthTest, ATurnaroundAfterALandingBeginsALegAndARepositionIsAMoveNoAircraftFlies) {
    Feeder feed;
    feed.truth.Begin(27000.0);
    feed(Air());
    FlightState parked = Ground(Phase::Parking, 0.0);
    // Engines stopped at a gate without a landing first: no new leg.
    parked.engineRunning[0] = parked.engineRunning[1] = 0;
    feed(parked);
    feed(Ground(Phase::Parking, 0.0));
    EXPECT_FALSE(feed.truth.NewLegBegan());

    feed(Ground(Phase::Rollout, 100.0), RecordFrame::Rollout);
    feed(parked);
    EXPECT_FALSE(feed.truth.NewLegBegan());
    FlightState started = Ground(Phase::Arrived, 0.0);
    started.engineRunning[0] = 0;
    started.zuluSeconds = 27600.0;
    // One running engine is enough to begin the leg. The new flight's start time comes from this
    // frame, and the extremes and airborne time of the old one are cleared.
    feed(started);
    EXPECT_TRUE(feed.truth.NewLegBegan());
    EXPECT_NEAR(Number(feed.truth, "flight_start_zulu_sec"), 27600.0, 1e-6);
    EXPECT_EQ(Member(feed.truth, "max_g"), "null");
    EXPECT_NEAR(Number(feed.truth, "airborne_sec"), 0.0, 1e-9);
    feed(started);
    EXPECT_FALSE(feed.truth.NewLegBegan()) << "once";

    FlightState from = Air(), near = Air(), far = Air(), up = Air();
    from.latitude = near.latitude = up.latitude = 50.0;
    // At 111195 m to a degree of latitude these are 900 m and 1100 m north, one on each side of
    // the distance that makes a move. The third place differs by 150 m of height alone.
    near.latitude = 50.0 + 900.0 / 111195.0;
    far.latitude = 50.0 + 1100.0 / 111195.0;
    up.elevation = from.elevation + 150.0;
    EXPECT_FALSE(feed.truth.Moved(from, near));
    EXPECT_TRUE(feed.truth.Moved(from, far));
    EXPECT_TRUE(feed.truth.Moved(from, up));
    EXPECT_EQ(Member(feed.truth, "repositions"), "2");
}

}  // namespace
