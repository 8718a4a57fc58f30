// The flight record's cases that control input lays over the built-in
// flight, frame by frame at 60 frames a second as the program shows them:
// the value each holds is the one its truth tells, and the flight around
// it stays continuous.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "flight.h"
#include "record_cases.h"

namespace {

using simhost::FlightAt;
using simhost::FlightState;
using simhost::Phase;

constexpr double kFrame = 1.0 / 60.0;
constexpr double kKnot = 1852.0 / 3600.0;

double MetresApart(const FlightState& a, const FlightState& b) {
    const double north = (b.latitude - a.latitude) * 111195.0;
    const double east = (b.longitude - a.longitude) * 111195.0 * std::cos(a.latitude * 0.017453292519943295);
    return std::hypot(north, east);
}

TEST(RecordCasesTest, ABankAndAPullHoldTheirValueExactlyForTheirSecondsAndNoLonger) {
    const struct {
        simhost::Manoeuvre::Kind kind;
        double value, seconds;
    } cases[] = {{simhost::Manoeuvre::Bank, 40.0, 0.3},
                 {simhost::Manoeuvre::Bank, -33.5, 0.2},
                 {simhost::Manoeuvre::Pull, 2.2, 0.3},
                 {simhost::Manoeuvre::Pull, 0.4, 0.2}};
    for (const auto& k : cases) {
        const bool bank = k.kind == simhost::Manoeuvre::Bank;
        simhost::Manoeuvre m;
        simhost::BeginManoeuvre(&m, k.kind, k.value, k.seconds);
        int held = 0, frames = 0;
        double peak = 0.0, farthest = -1.0;
        for (double t = 1700.0; !m.over && frames < 600; t += kFrame, ++frames) {
            FlightState f = FlightAt(t);
            const FlightState plain = f;
            simhost::ApplyManoeuvre(&m, &f, kFrame);
            const double shown = bank ? f.phi : f.gLoad;
            const double own = bank ? plain.phi : plain.gLoad;
            if (shown == static_cast<float>(k.value)) ++held;
            // Between the flight's own value and the manoeuvre's.
            EXPECT_LE(std::min(own, k.value) - 1e-4, shown) << t;
            EXPECT_GE(std::max(own, k.value) + 1e-4, shown) << t;
            if (std::fabs(shown - own) > farthest) {
                farthest = std::fabs(shown - own);
                peak = shown;
            }
            if (m.over) {
                EXPECT_EQ(shown, own) << "the flight's own once over";
            }
        }
        EXPECT_TRUE(m.over);
        EXPECT_EQ(peak, static_cast<float>(k.value)) << "the peak is the value, whatever the frames";
        // Held for its seconds at the frames of 60 a second, and over within a
        // ramp's time each side: between two messages half a second apart.
        EXPECT_NEAR(held * kFrame, k.seconds, 1.5 * kFrame) << k.value;
        EXPECT_LE(frames * kFrame, k.seconds + 2.0 * simhost::kManoeuvreRampSeconds + 2.0 * kFrame);
    }
}

TEST(RecordCasesTest, ARejectedTakeoffStopsTurnsTaxisBackAndLinesUpWhereTheRollBegan) {
    // The take-off roll's first frame.
    double t = 400.0;
    while (FlightAt(t).phase != Phase::TakeoffRoll) t += kFrame;
    simhost::RejectedTakeoff r;
    simhost::ArmRejectedTakeoff(&r, 60.0);

    // Armed, it waits through the taxi.
    FlightState taxi = FlightAt(t - 1.0);
    const FlightState plainTaxi = taxi;
    simhost::ApplyRejectedTakeoff(&r, &taxi, kFrame);
    EXPECT_FALSE(simhost::RejectingTakeoff(r));
    EXPECT_EQ(taxi.latitude, plainTaxi.latitude);

    const FlightState start = FlightAt(t);
    FlightState previous = start;
    double peak = 0.0, seconds = 0.0;
    bool braked = false, turned = false;
    int frames = 0;
    // The script holds while it plays: every frame is of the same script moment.
    for (; frames < 60 * 600; ++frames) {
        FlightState f = start;
        simhost::ApplyRejectedTakeoff(&r, &f, frames == 0 ? 0.0 : kFrame);
        if (r.stage == simhost::RejectedTakeoff::Done) break;
        ASSERT_EQ(f.onGround, 1) << "no lift-off";
        peak = std::max(peak, static_cast<double>(f.groundMps));
        // Where it is follows from how fast it went, to the centimetres it
        // comes to rest by: no jump.
        EXPECT_LE(MetresApart(previous, f), std::max(previous.groundMps, f.groundMps) * kFrame + 0.05) << frames;
        if (simhost::OnTheRejectedRoll(r) && r.stage == simhost::RejectedTakeoff::Brake) braked = true;
        if (r.stage == simhost::RejectedTakeoff::TaxiBack) {
            turned = true;
            EXPECT_NEAR(std::fabs(std::remainder(f.psi - start.psi, 360.0)), 180.0, 0.01) << "facing back";
            EXPECT_LE(f.groundMps, 15.0 * kKnot + 1e-3);
        }
        previous = f;
        seconds += kFrame;
    }
    ASSERT_EQ(r.stage, simhost::RejectedTakeoff::Done);
    EXPECT_TRUE(braked);
    EXPECT_TRUE(turned);
    EXPECT_NEAR(peak / kKnot, 60.0, 1e-3);
    EXPECT_NEAR(r.peakKts, 60.0, 1e-3);
    // Back where the roll began, stopped, facing down the runway: the flight
    // takes off from there as it always does.
    EXPECT_LT(MetresApart(previous, start), 0.5);
    EXPECT_EQ(previous.groundMps, 0.0f);
    EXPECT_NEAR(std::remainder(previous.psi - start.psi, 360.0), 0.0, 0.01);
    EXPECT_LT(seconds, 180.0);
    // Over, it is not armed again by the roll it gave way to.
    FlightState roll = FlightAt(t + 5.0);
    const FlightState plainRoll = roll;
    simhost::ApplyRejectedTakeoff(&r, &roll, kFrame);
    EXPECT_EQ(roll.groundMps, plainRoll.groundMps);
}

TEST(RecordCasesTest, ATurnaroundStartsBothEnginesAtTheGateAndOnlyThere) {
    simhost::Turnaround turnaround;
    // In the cruise, and at the arrival gate before the engines have stopped: no.
    EXPECT_FALSE(simhost::BeginTurnaround(&turnaround, FlightAt(2000.0)));
    double parked = 3300.0;
    while (FlightAt(parked).phase != Phase::Parking) parked += 1.0;
    EXPECT_FALSE(simhost::BeginTurnaround(&turnaround, FlightAt(parked)));
    EXPECT_FALSE(turnaround.active);

    double stopped = parked;
    while (FlightAt(stopped).phase != Phase::Deboarding) stopped += 1.0;
    ASSERT_TRUE(simhost::BeginTurnaround(&turnaround, FlightAt(stopped)));
    double engine2 = -1.0, engine1 = -1.0;
    for (double at = kFrame; at < 30.0; at += kFrame) {
        FlightState f = FlightAt(stopped + at);
        simhost::ApplyTurnaround(&turnaround, &f, kFrame);
        if (engine2 < 0.0 && f.engineRunning[1] != 0) engine2 = at;
        if (engine1 < 0.0 && f.engineRunning[0] != 0) engine1 = at;
        if (f.engineRunning[0] != 0 || f.engineRunning[1] != 0) {
            EXPECT_EQ(f.beacon, 1);
        }
        if (at > 25.0) {
            EXPECT_EQ(f.engineRunning[0] + f.engineRunning[1], 2) << "they run from then on";
            EXPECT_GT(f.n1[0], 20.0f);
            EXPECT_GT(f.fuelFlowKgSec[1], 0.0f);
        }
    }
    EXPECT_NEAR(engine2, simhost::kTurnaroundEngine2Seconds, 1.5 * kFrame);
    EXPECT_NEAR(engine1, simhost::kTurnaroundEngine1Seconds, 1.5 * kFrame);
}

}  // namespace
