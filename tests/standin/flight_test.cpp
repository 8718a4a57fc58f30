// The built-in flight, judged the way an ACARS client would judge it: every
// phase in order, values that are plausible in each, and values that agree
// with each other from one moment to the next.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <set>
#include <string>
#include <vector>

#include "flight.h"
#include "standin.h"
#include "xplm.h"

namespace {

using simhost::FlightAt;
using simhost::FlightState;
using simhost::Phase;

// Everything below is checked in radians, feet and knots derived from these three; the flight
// itself carries metres and metres per second. One knot is 1852 m in 3600 s, so 0.514 m/s.
constexpr double kPi = 3.14159265358979323846;
constexpr double kFeetPerMetre = 3.28084;
constexpr double kKnot = 1852.0 / 3600.0;

// The whole flight, every half second of script time.
const std::vector<FlightState>& Samples() {
    // Built by the lambda on the first call and kept until the program ends, so all tests share
    // one vector and may hold pointers and references into it.
    static const std::vector<FlightState> samples = [] {
        std::vector<FlightState> all;
        const double cycle = simhost::FlightCycleSeconds();
        // 0.5 has an exact binary form, so adding it up does not drift and sample i lies at
        // exactly i / 2 seconds.
        for (double t = 0.0; t <= cycle; t += 0.5) all.push_back(FlightAt(t));
        // The end is added by itself so that back() is the final moment whatever the length of the
        // cycle. If the cycle is a multiple of 0.5 that moment is there twice, which the
        // comparisons of neighbours take as a step of no time.
        all.push_back(FlightAt(cycle));
        return all;
    }();
    return samples;
}

// Hands out copies in script order, so front() and back() are the first and last samples of the
// phase. The result is empty when no sample falls in it.
std::vector<FlightState> InPhase(Phase phase) {
    std::vector<FlightState> out;
    for (const FlightState& s : Samples()) {
        if (s.phase == phase) out.push_back(s);
    }
    return out;
}

// Height above sea level, unlike yAgl, which counts from the ground below. 10668 m gives 35000 ft.
double AltitudeFt(const FlightState& s) {
    return s.elevation * kFeetPerMetre;
}

// Haversine distance on a sphere of mean Earth radius; one degree of latitude comes out as about
// 111195 m. This form keeps its precision for points only metres apart, which the one-second steps
// of the movement test need.
double DistanceM(const FlightState& a, const FlightState& b) {
    const double r = 6371008.8, rad = kPi / 180.0;
    const double p1 = a.latitude * rad, p2 = b.latitude * rad;
    const double sdp = std::sin((p2 - p1) / 2), sdl = std::sin((b.longitude - a.longitude) * rad / 2);
    return 2 * r * std::asin(std::sqrt(sdp * sdp + std::cos(p1) * std::cos(p2) * sdl * sdl));
}

// Initial great-circle bearing from a to b, clockwise from north. atan2 gives -180 to 180, so a
// raw -90 is turned into 270 to match the 0 to 360 range of hpath.
double BearingDeg(const FlightState& a, const FlightState& b) {
    const double rad = kPi / 180.0;
    const double p1 = a.latitude * rad, p2 = b.latitude * rad, dl = (b.longitude - a.longitude) * rad;
    const double deg = std::atan2(std::sin(dl) * std::cos(p2), std::cos(p1) * std::sin(p2) - std::sin(p1) * std::cos(p2) * std::cos(dl)) / rad;
    return deg < 0 ? deg + 360 : deg;
}

// The smaller way round the circle, so that headings either side of north count as close: 359 and
// 1 differ by 358, which becomes 2.
double AngleBetween(double a, double b) {
    const double d = std::fmod(std::fabs(a - b), 360.0);
    return d > 180.0 ? 360.0 - d : d;
}

// Reverse is a negative throttle ratio. The margin of 0.05 keeps a handle resting near zero from
// counting as reverse.
bool Reversing(const FlightState& s) {
    return s.throttle < -0.05f;
}

TEST(FlightTest, GoesThroughEveryPhaseOnceAndInOrder) {
    std::vector<int> seen;
    for (const FlightState& s : Samples()) {
        // Runs of one phase collapse to a single entry. A phase that came back later would be
        // entered a second time and break the comparison with 0, 1, 2 and so on, which also
        // requires the enumerators to be numbered in flight order.
        if (seen.empty() || seen.back() != static_cast<int>(s.phase)) seen.push_back(static_cast<int>(s.phase));
    }
    std::vector<int> expected(simhost::kPhaseCount);
    for (int i = 0; i < simhost::kPhaseCount; ++i) expected[i] = i;
    EXPECT_EQ(seen, expected);
    // A set drops duplicates, so its size equals the phase count only if each phase has a name of
    // its own.
    std::set<std::string> names;
    for (int i = 0; i < simhost::kPhaseCount; ++i) names.insert(simhost::PhaseName(static_cast<Phase>(i)));
    EXPECT_EQ(names.size(), static_cast<std::size_t>(simhost::kPhaseCount));
}

TEST(FlightTest, EveryValueIsFiniteAndInItsRange) {
    for (const FlightState& s : Samples()) {
        // Adds the script time to any failure message below, since the loop itself would not tell
        // which sample failed.
        SCOPED_TRACE(s.scriptSeconds);
        const float values[] = {s.yAgl, s.psi, s.hpath, s.indicatedKts, s.trueMps, s.groundMps, s.mach, s.vviFpm,
                                s.theta, s.phi, s.n1[0], s.n1[1], s.fuelFlowKgSec[0], s.fuelFlowKgSec[1],
                                s.throttle, s.gearDeploy, s.flaps, s.spoilers, s.parkBrake, s.totalKg, s.fuelKg,
                                s.emptyKg, s.payloadKg};
        // ASSERT ends the test at the first value that is not finite; the range checks after it
        // would only repeat the same failure.
        for (float v : values) ASSERT_TRUE(std::isfinite(v));
        ASSERT_TRUE(std::isfinite(s.latitude) && std::isfinite(s.longitude) && std::isfinite(s.elevation));
        EXPECT_TRUE(s.latitude > 47.0 && s.latitude < 52.0 && s.longitude > 6.0 && s.longitude < 10.0);
        // Both angles are half open: north is 0, and a value of 360 fails.
        EXPECT_TRUE(s.psi >= 0.0f && s.psi < 360.0f && s.hpath >= 0.0f && s.hpath < 360.0f);
        EXPECT_TRUE(s.gearDeploy >= 0.0f && s.gearDeploy <= 1.0f && s.flaps >= 0.0f && s.flaps <= 1.0f);
        EXPECT_TRUE(s.spoilers >= 0.0f && s.spoilers <= 1.0f && s.parkBrake >= 0.0f && s.parkBrake <= 1.0f);
        // The handle runs from full reverse at -1 to full forward at 1, unlike the other ratios,
        // which start at 0.
        EXPECT_TRUE(s.throttle >= -1.0f && s.throttle <= 1.0f);
        EXPECT_TRUE(s.mach >= 0.0f && s.mach < 0.82f);
        EXPECT_GE(s.yAgl, 0.0f);
        for (int com : {s.com1, s.com1Standby, s.com2, s.com2Standby}) {
            EXPECT_TRUE(com >= 118000 && com < 137000) << com;  // the airband, in kHz
        }
    }
}

TEST(FlightTest, OnTheGroundExactlyUntilLiftOffAndFromTouchdown) {
    int changes = 0;
    // Each difference between neighbours adds one. Two changes over the whole flight mean one
    // lift-off and one touchdown, with no bounce that lasts into a sample.
    for (std::size_t i = 1; i < Samples().size(); ++i) changes += Samples()[i].onGround != Samples()[i - 1].onGround;
    EXPECT_EQ(changes, 2);
    for (const FlightState& s : Samples()) {
        // These comparisons rest on the order of the enumerators. Rotation, and whatever lies
        // between approach and rollout, belong to neither group, because contact with the ground
        // may change within them.
        const bool ground = s.phase <= Phase::TakeoffRoll || s.phase >= Phase::Rollout;
        const bool air = s.phase >= Phase::Climb && s.phase <= Phase::Approach;
        if (ground) {
            EXPECT_EQ(s.onGround, 1) << simhost::PhaseName(s.phase);
        }
        if (air) {
            EXPECT_EQ(s.onGround, 0) << simhost::PhaseName(s.phase);
        }
        if (s.onGround) {
            // yAgl need not be exactly zero on the wheels; half a metre is allowed.
            EXPECT_LT(s.yAgl, 0.5f);
        }
    }
}

TEST(FlightTest, AtTheGateWithEnginesOffBrakeSetAndNoPayload) {
    const FlightState first = FlightAt(0.0);
    // The flags are 0 or 1, so a sum of 0 says that neither engine runs.
    EXPECT_EQ(first.engineRunning[0] + first.engineRunning[1], 0);
    EXPECT_EQ(first.n1[0], 0.0f);
    EXPECT_GT(first.parkBrake, 0.5f);
    EXPECT_EQ(first.payloadKg, 0.0f);
    EXPECT_EQ(first.groundMps, 0.0f);
    EXPECT_EQ(first.transponder, 2000);
    EXPECT_GT(first.fuelKg, 5000.0f);

    // The last sample is FlightAt at the full cycle length, so this is the very end of the script
    // and not up to half a second before it.
    const FlightState last = Samples().back();
    EXPECT_EQ(last.phase, Phase::Arrived);
    EXPECT_EQ(last.engineRunning[0] + last.engineRunning[1], 0);
    EXPECT_EQ(last.n1[0] + last.n1[1], 0.0f);
    EXPECT_GT(last.parkBrake, 0.5f);
    EXPECT_EQ(last.groundMps, 0.0f);
    EXPECT_GT(DistanceM(first, last), 400000.0);  // somewhere else: Duesseldorf
}

TEST(FlightTest, WeightsAddUpAndPayloadIsAboardFromBoardingToDeboarding) {
    for (const FlightState& s : Samples()) {
        SCOPED_TRACE(s.scriptSeconds);
        // The weights are floats of many thousand kilograms, so the sum gets half a kilogram of
        // room for rounding.
        EXPECT_NEAR(s.totalKg, s.emptyKg + s.fuelKg + s.payloadKg, 0.5f);
        // Strict comparisons leave out boarding and deboarding themselves, during which the
        // payload changes.
        if (s.phase > Phase::Boarding && s.phase < Phase::Deboarding) {
            EXPECT_GT(s.payloadKg, 10000.0f);
        }
        if (s.phase == Phase::Parked) {
            EXPECT_EQ(s.payloadKg, 0.0f);
        }
    }
    // Boarding makes the total rise above empty plus fuel.
    const std::vector<FlightState> boarding = InPhase(Phase::Boarding);
    // Fuel never rises, as the burn test below checks, and so cannot account for this gain of more
    // than 10 t.
    EXPECT_GT(boarding.back().totalKg, boarding.front().totalKg + 10000.0f);
}

TEST(FlightTest, EnginesStartThroughTwentyPercentAndRunUntilShutdown) {
    for (int e = 0; e < 2; ++e) {
        SCOPED_TRACE(e);
        // Points into the shared samples, so it stays valid after the loop. The ASSERT after the
        // loop guards the reads through it.
        const FlightState* firstRunning = nullptr;
        for (const FlightState& s : Samples()) {
            if (s.engineRunning[e]) {
                firstRunning = &s;
                break;
            }
        }
        ASSERT_NE(firstRunning, nullptr);
        EXPECT_EQ(firstRunning->phase, Phase::EngineStart);
        // The sample found lies up to half a second after the engine caught at 20 percent, and N1
        // goes on rising meanwhile, so the window reaches further above 20 than below it.
        EXPECT_GE(firstRunning->n1[e], 19.5f);
        EXPECT_LE(firstRunning->n1[e], 22.5f);
        EXPECT_GT(firstRunning->fuelFlowKgSec[e], 0.0f);
    }
    for (const FlightState& s : Samples()) {
        // Engine start, and whatever lies between parking and deboarding, are held to neither
        // rule, since the engines change state there and need not do so together.
        const bool running = s.phase >= Phase::TaxiOut && s.phase <= Phase::Parking;
        if (running) {
            EXPECT_TRUE(s.engineRunning[0] && s.engineRunning[1]) << simhost::PhaseName(s.phase);
            EXPECT_GT(s.fuelFlowKgSec[0], 0.05f);
        }
        if (s.phase <= Phase::Boarding || s.phase >= Phase::Deboarding) {
            EXPECT_FALSE(s.engineRunning[0] || s.engineRunning[1]) << simhost::PhaseName(s.phase);
            EXPECT_EQ(s.fuelFlowKgSec[0] + s.fuelFlowKgSec[1], 0.0f);
        }
    }
}

TEST(FlightTest, FuelNeverRisesAndFallsByWhatTheEnginesBurned) {
    double burned = 0.0;
    for (std::size_t i = 1; i < Samples().size(); ++i) {
        const FlightState& a = Samples()[i - 1];
        const FlightState& b = Samples()[i];
        // Equal is allowed: nothing burns with the engines off or while the flight is frozen.
        ASSERT_LE(b.fuelKg, a.fuelKg) << b.scriptSeconds;
        const double flowA = a.fuelFlowKgSec[0] + a.fuelFlowKgSec[1];
        const double flowB = b.fuelFlowKgSec[0] + b.fuelFlowKgSec[1];
        // Trapezoid rule: the mean of the two total flows times the time between them. Flows of
        // 0.8 and 0.9 kg/s half a second apart add 0.425 kg. The time is the aircraft's clock, so
        // a pause adds nothing and a step at double rate counts a full second.
        burned += (flowA + flowB) / 2.0 * (b.flightSeconds - a.flightSeconds);
    }
    const double drop = Samples().front().fuelKg - Samples().back().fuelKg;
    EXPECT_GT(drop, 1500.0);
    // One percent covers what the trapezoids miss where the flow jumps between two samples. With a
    // drop above 1500 kg that is at least 15 kg.
    EXPECT_NEAR(drop, burned, 0.01 * drop);
}

TEST(FlightTest, TaxiesAtTaxiSpeedWithTheBrakeOff) {
    float fastestTaxi = 0.0f;
    for (const FlightState& s : Samples()) {
        // 0.3 m/s is about 0.6 kt, enough to count as moving. The rule is not tied to a phase, so
        // it covers the take-off roll and the rollout as well as taxiing.
        if (s.groundMps > 0.3f && s.onGround) {
            EXPECT_LT(s.parkBrake, 0.1f) << s.scriptSeconds;
        }
        if (s.phase == Phase::TaxiOut || s.phase == Phase::TaxiIn) {
            // Taxiing out is held to 20 kt further down, so this higher limit only matters for
            // taxiing in.
            EXPECT_LE(s.groundMps / kKnot, 26.0);
            if (s.phase == Phase::TaxiOut) fastestTaxi = std::max(fastestTaxi, s.groundMps);
        }
    }
    // The peak needs a lower bound too, or an aircraft creeping to the runway would pass.
    EXPECT_GE(fastestTaxi / kKnot, 10.0);
    EXPECT_LE(fastestTaxi / kKnot, 20.0);
}

TEST(FlightTest, TakesOffWithTakeoffThrustAndLeavesTheGroundNear150Knots) {
    const std::vector<FlightState> roll = InPhase(Phase::TakeoffRoll);
    ASSERT_FALSE(roll.empty());
    // Thrust is judged at the end of the roll, when handle and N1 have had time to come up.
    EXPECT_GT(roll.back().throttle, 0.9f);
    EXPECT_GT(roll.back().n1[0], 85.0f);
    EXPECT_EQ(roll.front().flaps > 0.2f, true);  // take-off flaps set while taxiing
    for (std::size_t i = 1; i < Samples().size(); ++i) {
        // Finds the first airborne sample, up to half a second after the wheels leave the ground;
        // the speed window allows for that. The test of ground contact is what makes sure there is
        // such a moment.
        if (Samples()[i - 1].onGround && !Samples()[i].onGround) {
            const FlightState& liftOff = Samples()[i];
            EXPECT_EQ(liftOff.phase, Phase::Rotation);
            EXPECT_GE(liftOff.indicatedKts, 140.0f);
            EXPECT_LE(liftOff.indicatedKts, 170.0f);
            EXPECT_GE(liftOff.theta, 7.0f);
        }
    }
}

TEST(FlightTest, ClimbsWithGearThenFlapsUpToFlightLevel350) {
    const std::vector<FlightState> climb = InPhase(Phase::Climb);
    ASSERT_FALSE(climb.empty());
    // -1 stands for not seen yet. Each height is taken once, at the first sample where the ratio
    // is exactly 0, and a gear that never came up would leave -1 and fail the check after the
    // loop.
    double gearUpFt = -1.0, flapsUpFt = -1.0;
    bool sawFlapsOne = false;
    for (const FlightState& s : climb) {
        if (gearUpFt < 0 && s.gearDeploy == 0.0f) gearUpFt = s.yAgl * kFeetPerMetre;
        if (flapsUpFt < 0 && s.flaps == 0.0f) flapsUpFt = s.yAgl * kFeetPerMetre;
        if (std::fabs(s.flaps - 0.125f) < 1e-3f) sawFlapsOne = true;  // a step, not one sweep
        EXPECT_GT(s.vviFpm, 0.0f);
    }
    EXPECT_GT(gearUpFt, 0.0);
    EXPECT_LT(gearUpFt, 1000.0);
    EXPECT_GT(flapsUpFt, gearUpFt);
    EXPECT_TRUE(sawFlapsOne);
    // Climb time is taken from the aircraft's clock, not the script's. As a measure of the bounds,
    // 34000 ft in 14 minutes is an average of about 2430 ft/min.
    const double minutes = (climb.back().flightSeconds - climb.front().flightSeconds) / 60.0;
    const double averageFpm = (AltitudeFt(climb.back()) - AltitudeFt(climb.front())) / minutes;
    EXPECT_GT(averageFpm, 1800.0);
    EXPECT_LT(averageFpm, 3000.0);
}

TEST(FlightTest, CruisesAtFlightLevel350AndMach078) {
    const std::vector<FlightState> cruise = InPhase(Phase::Cruise);
    ASSERT_FALSE(cruise.empty());
    for (const FlightState& s : cruise) {
        EXPECT_NEAR(AltitudeFt(s), 35000.0, 1.0);
        EXPECT_NEAR(s.mach, 0.78f, 0.005f);
        EXPECT_EQ(s.vviFpm, 0.0f);
        EXPECT_EQ(s.gearDeploy, 0.0f);
        EXPECT_EQ(s.flaps, 0.0f);
        // In the standard atmosphere sound travels at about 296 m/s at this height, so mach 0.78
        // is some 231 m/s true. The factor of 1.5 then holds as long as the indicated speed stays
        // below roughly 300 kt.
        EXPECT_GT(s.trueMps, s.indicatedKts * kKnot * 1.5);  // thin air: true far above indicated
    }
}

TEST(FlightTest, DescendsThenApproachesWithGearAndFlapsDownAtApproachSpeed) {
    const std::vector<FlightState> descent = InPhase(Phase::Descent);
    ASSERT_FALSE(descent.empty());
    float steepest = 0.0f;
    for (const FlightState& s : descent) {
        EXPECT_LE(s.vviFpm, 0.0f);
        // Descent rates are negative, so the steepest one is the minimum. Each sample must not
        // climb, but only the extreme has to lie between 2000 and 4000 ft/min down.
        steepest = std::min(steepest, s.vviFpm);
    }
    EXPECT_LT(steepest, -2000.0f);
    EXPECT_GT(steepest, -4000.0f);
    bool checked = false;
    // The temporary vector lives until the loop ends, so the references into it are good
    // throughout.
    for (const FlightState& s : InPhase(Phase::Approach)) {
        // Only the first sample below 1000 ft is judged. The flag also proves after the loop that
        // the approach came this low at all; without it the checks could be skipped in silence.
        if (s.yAgl * kFeetPerMetre < 1000.0 && !checked) {
            checked = true;  // stabilised at 1000 ft
            EXPECT_EQ(s.gearDeploy, 1.0f);
            EXPECT_GE(s.flaps, 0.75f);
            EXPECT_NEAR(s.indicatedKts, 142.0f, 10.0f);
            // In still air a three degree path at 142 kt sinks at about 750 ft/min, the middle of
            // this window.
            EXPECT_LT(s.vviFpm, -500.0f);
            EXPECT_GT(s.vviFpm, -1000.0f);
        }
    }
    EXPECT_TRUE(checked);
}

TEST(FlightTest, TouchesDownGentlyAndRollsOutWithReverseThrust) {
    EXPECT_LE(simhost::TouchdownFpm(), -100.0);
    EXPECT_GE(simhost::TouchdownFpm(), -300.0);
    // The contact looked at finely: the height above ground falls steadily
    // to the touch height at the moment the truth names, at the truth's rate,
    // and the wheels are on the ground from then on, wherever a frame falls,
    // the tyres pressed in from 0 at the touch at that rate, the aircraft
    // sinking by as much, until they rest with the height at 0.
    const std::vector<FlightState> rollout = InPhase(Phase::Rollout);
    ASSERT_FALSE(rollout.empty());
    const simhost::ContactTruth& truth = simhost::TouchdownTruth();
    const double contact = truth.flightSeconds + (rollout.front().scriptSeconds - rollout.front().flightSeconds);
    constexpr double h = 1e-3;
    const FlightState before = FlightAt(contact - h), earlier = FlightAt(contact - 2 * h);
    EXPECT_EQ(before.onGround, 0);
    EXPECT_EQ(FlightAt(contact + h).onGround, 1);
    EXPECT_NEAR(before.yAgl, simhost::kTyreRestMetres, 0.01);
    EXPECT_EQ(before.tyreDeflection, 0.0f);
    EXPECT_NEAR((before.yAgl - earlier.yAgl) / h * 196.850394, truth.fpm, 2.0);
    const FlightState touched = FlightAt(contact + h);
    EXPECT_NEAR(-touched.tyreDeflection / h * 196.850394, truth.fpm, 2.0);
    for (double t = contact + h; t < contact + 0.9; t += 0.01) {
        const FlightState f = FlightAt(t);
        EXPECT_NEAR(f.yAgl + f.tyreDeflection, simhost::kTyreRestMetres, 1e-5) << t;
        EXPECT_GT(FlightAt(t + 0.01).tyreDeflection, f.tyreDeflection) << t;
    }
    EXPECT_EQ(FlightAt(contact + 2.0).yAgl, 0.0f);
    EXPECT_FLOAT_EQ(FlightAt(contact + 2.0).tyreDeflection, static_cast<float>(simhost::kTyreRestMetres));
    EXPECT_NEAR(truth.fpm, truth.earthFpm, 0.1) << "a level runway";
    for (double t = contact - 0.5; t < contact; t += 0.01) {
        EXPECT_EQ(FlightAt(t).onGround, 0) << t;
        EXPECT_GT(FlightAt(t).yAgl, FlightAt(t + 0.01).yAgl) << t;
    }
    EXPECT_NEAR(FlightAt(contact + h).latitude, truth.latitude, 1e-6);

    bool reversed = false;
    for (const FlightState& s : Samples()) {
        if (Reversing(s)) {
            EXPECT_EQ(s.phase, Phase::Rollout);
            EXPECT_EQ(s.onGround, 1);
            reversed = true;
        }
    }
    EXPECT_TRUE(reversed);
    EXPECT_GT(rollout[4].spoilers, 0.9f);
    // Speed brakes out from touchdown until the runway is left; the reverse
    // stowed by then.
    for (const FlightState& s : rollout) EXPECT_GT(s.spoilers, 0.0f) << s.scriptSeconds;
    EXPECT_FALSE(Reversing(rollout.back()));
    EXPECT_LT(rollout.back().groundMps, rollout.front().groundMps / 3.0f);
}

TEST(FlightTest, TheLoadFactorShowsTurnsTheFlareAndTheTouchdownJolt) {
    for (const FlightState& s : InPhase(Phase::Cruise)) {
        if (s.paused || s.slew) continue;
        EXPECT_NEAR(s.gLoad, 1.0f / std::cos(s.phi * 3.14159265f / 180.0f), 0.02f) << s.scriptSeconds;
    }
    // Frame by frame over the last seconds before the touchdown and the first after it.
    const std::vector<FlightState> rollout = InPhase(Phase::Rollout);
    ASSERT_FALSE(rollout.empty());
    double contact = rollout.front().scriptSeconds;
    while (FlightAt(contact - 1.0 / 60.0).onGround) contact -= 1.0 / 60.0;
    float flareLowest = 2.0f, peak = 0.0f;
    for (double t = contact - 3.0; t < contact + 1.0; t += 1.0 / 60.0) {
        const FlightState f = FlightAt(t);
        if (f.onGround == 0) flareLowest = std::min(flareLowest, f.gLoad);
        else peak = std::max(peak, f.gLoad);
    }
    EXPECT_GT(flareLowest, 1.0f) << "the flare pulls up";
    // Within what a frame between two of the flight's steps can miss of the peak.
    EXPECT_NEAR(peak, 1.0 - simhost::TouchdownFpm() * simhost::kTouchdownJoltPerFpm, 0.03);
    EXPECT_FLOAT_EQ(FlightAt(contact + 1.0).gLoad, 1.0f) << "absorbed by the gear";
}

TEST(FlightTest, MovesAsItsTrackGroundSpeedAndVerticalSpeedSay) {
    // One second of the aircraft's clock apart, within one phase: the step
    // over the ground is ground speed times time along the track, the climb
    // is vertical speed times time.
    int checked = 0;
    for (std::size_t i = 0; i + 2 < Samples().size(); i += 2) {
        const FlightState& a = Samples()[i];
        const FlightState& b = Samples()[i + 2];
        const double dt = b.flightSeconds - a.flightSeconds;
        if (a.phase != b.phase || a.onGround != b.onGround || dt < 0.5) continue;
        SCOPED_TRACE(a.scriptSeconds);
        const double speed = (a.groundMps + b.groundMps) / 2.0;
        const double moved = DistanceM(a, b);
        EXPECT_NEAR(moved, speed * dt, 0.03 * speed * dt + 1.0);  // a stop lands exactly on its mark
        if (speed > 30.0 && std::fabs(a.phi) < 1.0f) {
            EXPECT_LT(AngleBetween(BearingDeg(a, b), a.track), 1.0);
            ++checked;
        }
        if (!a.onGround) {
            const double climbed = AltitudeFt(b) - AltitudeFt(a);
            const double said = (a.vviFpm + b.vviFpm) / 2.0 / 60.0 * dt;
            EXPECT_NEAR(climbed, said, 5.0);
            EXPECT_LT(AngleBetween(a.psi, a.track), 10.0);  // a crab into the wind, no more
        } else {
            EXPECT_LT(AngleBetween(a.psi, a.track), 1e-3);
        }
        // Flown without sideslip: the path against the air is the heading.
        EXPECT_EQ(a.hpath, a.psi);
    }
    EXPECT_GT(checked, 1000);
}

TEST(FlightTest, RadiosAreRetunedAndTheSquawkIsAssignedAndReset) {
    std::vector<int> com1;
    std::vector<int> squawks;
    for (const FlightState& s : Samples()) {
        // Repeats collapse, leaving the list of settings in order. Seven entries therefore mean at
        // least six retunings.
        if (com1.empty() || com1.back() != s.com1) com1.push_back(s.com1);
        if (squawks.empty() || squawks.back() != s.transponder) squawks.push_back(s.transponder);
    }
    EXPECT_GE(com1.size(), 7u);
    EXPECT_EQ(com1.front(), 121800);  // ground, 121.800 MHz
    EXPECT_EQ(com1[1], 118100);       // then the tower
    // 8.33 kHz channels, which a 10 kHz radio cannot hold, in the climb and in the cruise.
    bool standby833 = false, active833InCruise = false;
    for (const FlightState& s : Samples()) {
        if (s.com1Standby == 132805) standby833 = true;
        // Channels on the 25 kHz raster divide evenly by 25. 132805 leaves 5, so it exists only
        // with 8.33 kHz spacing.
        if (s.phase == Phase::Cruise && s.com1 % 25 != 0) active833InCruise = true;
    }
    EXPECT_TRUE(standby833);
    EXPECT_TRUE(active833InCruise);
    EXPECT_EQ(squawks, (std::vector<int>{2000, 4721, 2000}));
    // Swapping makes the standby of one moment the active of the next.
    for (std::size_t i = 1; i < Samples().size(); ++i) {
        const FlightState& a = Samples()[i - 1];
        const FlightState& b = Samples()[i];
        if (a.com1 != b.com1) {
            // This asks for the new frequency to sit in standby at least one sample, half a
            // second, before it becomes active.
            EXPECT_EQ(b.com1, a.com1Standby);
        }
    }
}

TEST(FlightTest, PausesSlewsAndRunsAtSimRateTwoDuringCruise) {
    std::vector<FlightState> paused, slewing, doubled;
    for (const FlightState& s : Samples()) {
        if (s.paused) paused.push_back(s);
        if (s.slew) slewing.push_back(s);
        if (s.simSpeed == 2) doubled.push_back(s);
        if (s.paused || s.slew || s.simSpeed != 1) {
            EXPECT_EQ(s.phase, Phase::Cruise);
        }
        EXPECT_TRUE(s.simSpeed == 1 || s.simSpeed == 2);
    }
    ASSERT_GE(paused.size(), 20u);  // 10 s or more
    ASSERT_GE(slewing.size(), 6u);
    ASSERT_LE(slewing.size(), 20u);
    ASSERT_GE(doubled.size(), 60u);
    for (const std::vector<FlightState>* frozen : {&paused, &slewing}) {
        EXPECT_EQ(frozen->front().flightSeconds, frozen->back().flightSeconds);
        EXPECT_EQ(frozen->front().latitude, frozen->back().latitude);
        EXPECT_EQ(frozen->front().fuelKg, frozen->back().fuelKg);
    }
    const double script = doubled.back().scriptSeconds - doubled.front().scriptSeconds;
    const double flight = doubled.back().flightSeconds - doubled.front().flightSeconds;
    EXPECT_NEAR(flight, 2.0 * script, 1e-6);
    // The simulator's clock is the aircraft's: it stands in the pause and
    // runs twice as fast at sim rate 2, so it parts from the computer's.
    for (const std::vector<FlightState>* frozen : {&paused, &slewing}) {
        EXPECT_EQ(frozen->front().zuluSeconds, frozen->back().zuluSeconds);
    }
    EXPECT_NEAR(doubled.back().zuluSeconds - doubled.front().zuluSeconds, 2.0 * script, 1e-6);
}

TEST(FlightTest, TheSimulatorsClockStartsAtTheFlightsUtcTimeAndCarriesTheDate) {
    const FlightState gate = FlightAt(0.0);
    EXPECT_EQ(gate.zuluSeconds, simhost::kFlightUtcStartSeconds);
    EXPECT_EQ(gate.zuluDay, simhost::kFlightUtcDay);
    EXPECT_EQ(gate.zuluMonth, simhost::kFlightUtcMonth);
    const FlightState end = FlightAt(simhost::FlightCycleSeconds());
    EXPECT_EQ(end.zuluSeconds, simhost::kFlightUtcStartSeconds + end.flightSeconds);
    // A clock run on past midnight (a looping run) moves the date, month
    // ends and the year's end included; local time runs two hours ahead.
    struct Case { double flightSeconds; double zulu; int day, month; double local; int localDayOfYear; };
    const double toMidnight = 86400.0 - simhost::kFlightUtcStartSeconds;
    const Case cases[] = {
        {0.0, simhost::kFlightUtcStartSeconds, 15, 6, simhost::kFlightUtcStartSeconds + 7200.0, 165},
        {toMidnight - 7200.0 + 1.0, 86400.0 - 7200.0 + 1.0, 15, 6, 1.0, 166},
        {toMidnight + 5.0, 5.0, 16, 6, 7205.0, 166},
        {toMidnight + 15 * 86400.0, 0.0, 1, 7, 7200.0, 181},
        {toMidnight + 199 * 86400.0, 0.0, 1, 1, 7200.0, 0},
    };
    for (const Case& c : cases) {
        FlightState f;
        f.flightSeconds = c.flightSeconds;
        simhost::SetFlightClock(f);
        EXPECT_NEAR(f.zuluSeconds, c.zulu, 1e-6) << c.flightSeconds;
        EXPECT_EQ(f.zuluDay, c.day) << c.flightSeconds;
        EXPECT_EQ(f.zuluMonth, c.month) << c.flightSeconds;
        EXPECT_NEAR(f.localSeconds, c.local, 1e-6) << c.flightSeconds;
        EXPECT_EQ(f.localDayOfYear, c.localDayOfYear) << c.flightSeconds;
    }
}

// The flight started elsewhere and at another time: over midnight UTC
// east and west of Greenwich, the local date runs a day ahead of the UTC
// date or a day behind it until the other clock's midnight, over month and
// year ends, in a year without a 29th of February.
TEST(FlightTest, AFlightOverMidnightCarriesTheUtcAndTheLocalDate) {
    struct Case {
        int month, day;
        double utc, offset, flightSeconds;  // hours, hours, seconds
        int zuluDay, zuluMonth, zuluDayOfYear, localDay, localMonth, localDayOfYear;
        double localSeconds;
    };
    const Case cases[] = {
        // East at +3 from 23:30Z on 31 December: local 02:30 on 1 January.
        {12, 31, 23.5, 3.0, 0.0, 31, 12, 364, 1, 1, 0, 2.5 * 3600.0},
        {12, 31, 23.5, 3.0, 1800.0 + 60.0, 1, 1, 0, 1, 1, 0, 3.0 * 3600.0 + 60.0},
        // West at -5 from 23:30Z on 28 February: local 18:30 the same day.
        {2, 28, 23.5, -5.0, 0.0, 28, 2, 58, 28, 2, 58, 18.5 * 3600.0},
        {2, 28, 23.5, -5.0, 1800.0 + 60.0, 1, 3, 59, 28, 2, 58, 19.0 * 3600.0 + 60.0},
        // West at -10 from 00:30Z on 1 January: local 14:30 on 31 December.
        {1, 1, 0.5, -10.0, 0.0, 1, 1, 0, 31, 12, 364, 14.5 * 3600.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.month) + "-" + std::to_string(c.day) + " +" + std::to_string(c.offset) + " h, " +
                     std::to_string(c.flightSeconds) + " s");
        ASSERT_TRUE(simhost::SetFlightStart(c.month, c.day, c.utc * 3600.0, c.offset * 3600.0));
        FlightState f;
        f.flightSeconds = c.flightSeconds;
        simhost::SetFlightClock(f);
        EXPECT_EQ(f.zuluDay, c.zuluDay);
        EXPECT_EQ(f.zuluMonth, c.zuluMonth);
        EXPECT_EQ(f.zuluDayOfYear, c.zuluDayOfYear);
        EXPECT_EQ(f.localDay, c.localDay);
        EXPECT_EQ(f.localMonth, c.localMonth);
        EXPECT_EQ(f.localDayOfYear, c.localDayOfYear);
        EXPECT_NEAR(f.localSeconds, c.localSeconds, 1e-6);
    }
    EXPECT_FALSE(simhost::SetFlightStart(2, 29, 0.0, 0.0));
    EXPECT_FALSE(simhost::SetFlightStart(6, 15, 86400.0, 0.0));
    EXPECT_FALSE(simhost::SetFlightStart(6, 15, 0.0, 15 * 3600.0));
    ASSERT_TRUE(simhost::SetFlightStart(simhost::kFlightUtcMonth, simhost::kFlightUtcDay,
                                        simhost::kFlightUtcStartSeconds, simhost::kFlightUtcOffsetSeconds));
}

// Exact equality on purpose: the same input has to give the same bits, with no tolerance to hide a
// dependence on earlier calls. A field added to FlightState must be added here too, or a
// difference in it goes unnoticed.
bool SameState(const FlightState& a, const FlightState& b) {
    return a.phase == b.phase && a.scriptSeconds == b.scriptSeconds && a.flightSeconds == b.flightSeconds &&
           a.latitude == b.latitude && a.longitude == b.longitude && a.elevation == b.elevation &&
           a.yAgl == b.yAgl && a.psi == b.psi && a.hpath == b.hpath && a.indicatedKts == b.indicatedKts &&
           a.trueMps == b.trueMps && a.groundMps == b.groundMps && a.mach == b.mach && a.vviFpm == b.vviFpm &&
           a.theta == b.theta && a.phi == b.phi && a.onGround == b.onGround &&
           a.engineRunning[0] == b.engineRunning[0] && a.engineRunning[1] == b.engineRunning[1] &&
           a.n1[0] == b.n1[0] && a.n1[1] == b.n1[1] && a.fuelFlowKgSec[0] == b.fuelFlowKgSec[0] &&
           a.fuelFlowKgSec[1] == b.fuelFlowKgSec[1] && a.throttle == b.throttle && a.gearDeploy == b.gearDeploy &&
           a.flaps == b.flaps && a.spoilers == b.spoilers && a.parkBrake == b.parkBrake && a.totalKg == b.totalKg &&
           a.fuelKg == b.fuelKg && a.emptyKg == b.emptyKg && a.payloadKg == b.payloadKg && a.com1 == b.com1 &&
           a.com1Standby == b.com1Standby && a.com2 == b.com2 && a.com2Standby == b.com2Standby &&
           a.transponder == b.transponder && a.paused == b.paused && a.simSpeed == b.simSpeed && a.slew == b.slew;
}

TEST(FlightTest, TheSameScriptTimeGivesTheSameMomentInAnyOrder) {
    const double cycle = simhost::FlightCycleSeconds();
    std::vector<double> times;
    // 37.3 puts most moments off the half-second grid of the other tests. Rounding in the sum is
    // harmless, since the stored values are used for both passes.
    for (double t = 0.0; t < cycle; t += 37.3) times.push_back(t);
    std::vector<FlightState> forward;
    for (double t : times) forward.push_back(FlightAt(t));
    // Asks again from the last moment to the first, so state carried from call to call would show.
    // The test comes before the decrement because the index is unsigned and could not go below 0
    // to end the loop.
    for (std::size_t i = times.size(); i-- > 0;) EXPECT_TRUE(SameState(FlightAt(times[i]), forward[i])) << times[i];
    // Outside the script: the first and the last moment.
    FlightState before = FlightAt(-10.0), first = FlightAt(0.0);
    EXPECT_TRUE(SameState(before, first));
    FlightState after = FlightAt(cycle + 100.0), last = FlightAt(cycle);
    EXPECT_TRUE(SameState(after, last));
}

// The crew's procedures, as an airline's rules check them, at every half
// second of the flight: beacon before the engines turn and until they have
// stopped, doors shut and the tug gone before the aircraft moves, landing
// lights on the runway and below 10000 ft in the air, strobes while on the
// runway or flying, the autopilot only in the air and 1000 ft clear of the
// ground, the transponder reporting the altitude whenever the aircraft
// moves, and every switch used at least once each way.
TEST(FlightTest, TheCrewWorksTheSwitchesAsTheProceduresAsk) {
    std::set<int> beacon, landing, nav, strobe, taxi, autopilot, autothrottle, doors, tug;
    std::set<int> modes;
    for (const FlightState& s : Samples()) {
        SCOPED_TRACE(s.scriptSeconds);
        const bool turning = s.n1[0] > 0.5f || s.n1[1] > 0.5f;
        const bool moving = s.groundMps > 0.1f || s.onGround == 0;
        const bool doorOpen = s.mainDoor > 0.1f || s.cargoDoor > 0.1f;
        if (turning) {
            EXPECT_EQ(s.beacon, 1);
        }
        if (moving) {
            EXPECT_EQ(s.pushback, 0);
            EXPECT_FALSE(doorOpen);
            EXPECT_EQ(s.transponderMode, simhost::TransponderMode::Alt);
            EXPECT_EQ(s.navLights, 1);
        }
        if (doorOpen) {
            EXPECT_FALSE(turning);
        }
        if (s.pushback) {
            EXPECT_EQ(s.beacon, 1) << "the beacon is on for the pushback";
        }
        const double altitudeFt = AltitudeFt(s);
        if (s.onGround == 0) {
            EXPECT_EQ(s.strobeLights, 1);
            EXPECT_EQ(s.landingLights, altitudeFt < 10000.0 ? 1 : 0) << altitudeFt;
            // The retractable pair (the first two) only below 5000 ft, the
            // fixed pair below 10,000 ft.
            EXPECT_EQ(s.landingLightSwitch[0], altitudeFt < 5000.0 ? 1.0f : 0.0f) << altitudeFt;
            EXPECT_EQ(s.landingLightSwitch[1], s.landingLightSwitch[0]);
            EXPECT_EQ(s.landingLightSwitch[2], altitudeFt < 10000.0 ? 1.0f : 0.0f) << altitudeFt;
            EXPECT_EQ(s.landingLightSwitch[3], s.landingLightSwitch[2]);
        }
        {
            bool any = false;
            for (float v : s.landingLightSwitch) any = any || v > 0.0f;
            EXPECT_EQ(s.landingLights, any ? 1 : 0);
        }
        if (s.phase == Phase::TakeoffRoll || s.phase == Phase::Rollout) {
            EXPECT_EQ(s.landingLights, 1);
            for (float v : s.landingLightSwitch) EXPECT_EQ(v, 1.0f);
        }
        if (s.autopilot) {
            EXPECT_EQ(s.onGround, 0);
            EXPECT_GE(s.yAgl * kFeetPerMetre, 999.0);
        }
        if (s.onGround == 0 && s.yAgl * kFeetPerMetre < 900.0) {
            EXPECT_EQ(s.autopilot, 0);
        }
        if (s.phase == Phase::Cruise) {
            EXPECT_EQ(s.autopilot, 1);
        }
        if (s.onGround == 0) {
            EXPECT_EQ(s.autothrottle, 1);
        }
        if (s.taxiLight) {
            EXPECT_TRUE(s.onGround == 1 && s.groundMps < 16.0f);
        }
        beacon.insert(s.beacon);
        landing.insert(s.landingLights);
        nav.insert(s.navLights);
        strobe.insert(s.strobeLights);
        taxi.insert(s.taxiLight);
        autopilot.insert(s.autopilot);
        autothrottle.insert(s.autothrottle);
        doors.insert(doorOpen);
        tug.insert(s.pushback);
        modes.insert(static_cast<int>(s.transponderMode));
    }
    for (const auto* seen : {&beacon, &landing, &nav, &strobe, &taxi, &autopilot, &autothrottle, &doors, &tug}) {
        EXPECT_EQ(seen->size(), 2u);
    }
    EXPECT_EQ(modes, (std::set<int>{static_cast<int>(simhost::TransponderMode::Off),
                                    static_cast<int>(simhost::TransponderMode::Standby),
                                    static_cast<int>(simhost::TransponderMode::Alt)}));
    // Doors open at both gates, the tug at the departure gate only.
    EXPECT_GT(FlightAt(10.0).mainDoor, 0.1f);
    EXPECT_GT(FlightAt(simhost::FlightCycleSeconds()).mainDoor, 0.1f);
    EXPECT_EQ(InPhase(Phase::EngineStart).front().pushback, 1);
}

// The air from the stand-in's atmosphere and the altimeter by the rules: QNH
// below the transition and on the ground, standard above; with QNH set the
// altimeter shows the true altitude, with standard the pressure altitude,
// which is higher where the pressure is below standard.
TEST(FlightTest, TheAltimeterIsSetToQnhBelowTheTransitionAndToStandardAbove) {
    for (const FlightState& s : Samples()) {
        SCOPED_TRACE(s.scriptSeconds);
        const double altitudeFt = AltitudeFt(s);
        const bool standard = std::fabs(s.altimeterInHg - 29.92f) < 0.001f;
        if (s.onGround) {
            EXPECT_FALSE(standard);
        }
        if (altitudeFt > 7000.0 + 50.0) {
            EXPECT_TRUE(standard) << altitudeFt;
        }
        if (!standard) {
            EXPECT_LT(altitudeFt, 7000.0 + 50.0);
            EXPECT_NEAR(s.altimeterInHg, s.qnhInHg, 0.2f);
        }
        const bool atQnh = std::fabs(s.altimeterInHg - s.qnhInHg) < 0.0005f;
        if (atQnh) {
            EXPECT_NEAR(s.indicatedAltFt, altitudeFt, 2.0);
        }
        if (standard) {
            EXPECT_NEAR(s.indicatedAltFt, s.pressureAltFt, 1.0);
            // Below standard pressure an altimeter at standard shows more:
            // about 1000 ft per inch of mercury.
            EXPECT_NEAR(s.pressureAltFt - altitudeFt, (29.92 - s.qnhInHg) * 1000.0, 60.0);
        }
        // The standard atmosphere's temperature: 15 C at sea level, 2 C less per 1000 ft.
        EXPECT_NEAR(s.oatC, 15.0 - 1.98 * std::min(altitudeFt, 36089.0) / 1000.0, 0.5);
        EXPECT_FLOAT_EQ(s.windFromDeg, 250.0f);
        EXPECT_TRUE(s.windKts >= 0.0f && s.windKts <= 45.1f);
        if (s.onGround) {
            EXPECT_EQ(s.windKts, 0.0f);
        }
    }
    const std::vector<FlightState> cruise = InPhase(Phase::Cruise);
    EXPECT_NEAR(cruise.front().windKts, 45.0f, 1.0f);  // 45 kt at 35000 ft above the ground
}

class AppliedFlight : public ::testing::TestWithParam<const char*> {};

// What the plugin reads, through the host calls, as each version types and
// sizes it; the datarefs the plugin reads all carry the flight.
TEST_P(AppliedFlight, ReadsBackThroughTheHostCallsWithXPlaneTypes) {
    const std::string version = GetParam();
    const int engines = version == "11.40" ? 8 : 16;
    standin::ResetDatarefs();
    ASSERT_TRUE(standin::PublishXPlaneDatarefs(version));
    const std::vector<FlightState> cruise = InPhase(Phase::Cruise);
    const FlightState s = cruise[cruise.size() / 2];
    simhost::ApplyFlightState(s, version);

    auto find = [](const char* path) {
        XPLMDataRef ref = XPLMFindDataRef(path);
        EXPECT_NE(ref, nullptr) << path;
        return ref;
    };
    char text[64] = {};
    EXPECT_GT(XPLMGetDatab(find("sim/aircraft/view/acf_ICAO"), text, 0, 40), 0);
    EXPECT_STREQ(text, "B738");
    EXPECT_EQ(XPLMGetDatad(find("sim/flightmodel/position/latitude")), s.latitude);
    EXPECT_EQ(XPLMGetDataf(find("sim/flightmodel/misc/machno")), s.mach);
    EXPECT_EQ(XPLMGetDatai(find("sim/cockpit2/radios/actuators/com1_frequency_hz_833")), s.com1);
    EXPECT_EQ(XPLMGetDatai(find("sim/cockpit/radios/com1_freq_hz")), s.com1 / 10);  // 10 kHz steps
    EXPECT_EQ(XPLMGetDatai(find("sim/time/sim_speed")), s.simSpeed);
    EXPECT_EQ(XPLMGetDataf(find("sim/time/zulu_time_sec")), static_cast<float>(s.zuluSeconds));
    const int zulu = static_cast<int>(s.zuluSeconds);
    EXPECT_EQ(XPLMGetDatai(find("sim/cockpit2/clock_timer/zulu_time_hours")), zulu / 3600);
    EXPECT_EQ(XPLMGetDatai(find("sim/cockpit2/clock_timer/zulu_time_minutes")), zulu / 60 % 60);
    // The date datarefs are the local date; the UTC one only where 12.1.0 has it.
    EXPECT_EQ(XPLMGetDatai(find("sim/cockpit2/clock_timer/current_day")), s.localDay);
    EXPECT_EQ(XPLMGetDatai(find("sim/cockpit2/clock_timer/current_month")), s.localMonth);
    EXPECT_EQ(XPLMGetDatai(find("sim/time/local_date_days")), s.localDayOfYear);
    if (version == "12.1.0") {
        EXPECT_EQ(XPLMGetDatai(find("sim/cockpit2/clock_timer/zulu_day")), s.zuluDay);
        EXPECT_EQ(XPLMGetDatai(find("sim/cockpit2/clock_timer/zulu_month")), s.zuluMonth);
        EXPECT_EQ(XPLMGetDatai(find("sim/time/zulu_date_days")), s.zuluDayOfYear);
    } else {
        EXPECT_EQ(XPLMFindDataRef("sim/cockpit2/clock_timer/zulu_day"), nullptr);
    }
    EXPECT_EQ(XPLMGetDatai(find("sim/version/xplane_internal_version")), version == "12.1.0" ? 121001 : 114001);
    // Each landing light in the array; the single datarefs are the first light's.
    float lights[16];
    EXPECT_EQ(XPLMGetDatavf(find("sim/cockpit2/switches/landing_lights_switch"), lights, 0, 16), 16);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(lights[i], s.landingLightSwitch[i]) << i;
    EXPECT_EQ(lights[4], 0.0f);
    EXPECT_EQ(XPLMGetDatai(find("sim/cockpit2/switches/landing_lights_on")), s.landingLightSwitch[0] > 0.0f ? 1 : 0);
    EXPECT_EQ(XPLMGetDatai(find("sim/flightmodel/failures/onground_any")), 0);
    float n1[16];
    EXPECT_EQ(XPLMGetDatavf(find("sim/flightmodel2/engines/N1_percent"), n1, 0, 16), engines);
    EXPECT_EQ(n1[0], s.n1[0]);
    EXPECT_EQ(n1[1], s.n1[1]);
    EXPECT_EQ(n1[2], 0.0f);
    float handle[16];
    EXPECT_EQ(XPLMGetDatavf(find("sim/cockpit2/engine/actuators/throttle_jet_rev_ratio"), handle, 0, 16), engines);
    EXPECT_EQ(handle[0], s.throttle);
    int running[16];
    EXPECT_EQ(XPLMGetDatavi(find("sim/flightmodel/engine/ENGN_running"), running, 0, 16), engines);
    EXPECT_EQ(running[0] + running[1], 2);
    int planepath[20];
    EXPECT_EQ(XPLMGetDatavi(find("sim/operation/override/override_planepath"), planepath, 0, 20), 20);
    EXPECT_EQ(planepath[0], s.slew);
    float gear[10];
    EXPECT_EQ(XPLMGetDatavf(find("sim/flightmodel2/gear/deploy_ratio"), gear, 0, 10), 10);
    EXPECT_EQ(gear[0], 0.0f);
    EXPECT_EQ(XPLMGetDataf(find("sim/flightmodel2/controls/flap_handle_deploy_ratio")), s.flaps);
    EXPECT_EQ(XPLMGetDataf(find("sim/flightmodel2/controls/speedbrake_ratio")), s.spoilers);
    // X-Plane's payload, and the weights adding up to the total.
    const float payload = XPLMGetDataf(find("sim/flightmodel/weight/m_fixed"));
    EXPECT_EQ(payload, s.payloadKg);
    EXPECT_GT(payload, 10000.0f);
    EXPECT_EQ(XPLMGetDataf(find("sim/aircraft/weight/acf_m_empty")), s.emptyKg);
    EXPECT_NEAR(XPLMGetDataf(find("sim/flightmodel/weight/m_total")),
                s.emptyKg + payload + XPLMGetDataf(find("sim/flightmodel/weight/m_fuel_total")), 1.0f);
    // 12.x alone has the newer flap dataref; under 11.40 it stays unpublished.
    const XPLMDataRef newFlaps = XPLMFindDataRef("sim/cockpit2/controls/flap_system_deploy_ratio");
    EXPECT_EQ(newFlaps != nullptr, version != "11.40");

    // The flight operations: the wind under both names in metres per
    // second; the 12.x layer arrays are layers, from the ground up, not the
    // wind at the aircraft; the transponder's integer as the version means it.
    const float windMps = XPLMGetDataf(find("sim/weather/wind_speed_kt"));
    EXPECT_NEAR(windMps * 1.94384f, s.windKts, 0.01f);
    EXPECT_EQ(XPLMGetDataf(find("sim/weather/wind_direction_degt")), s.windFromDeg);
    EXPECT_EQ(XPLMGetDataf(find("sim/cockpit2/gauges/indicators/wind_speed_kts")), s.windKts);
    EXPECT_EQ(XPLMGetDataf(find("sim/cockpit2/gauges/actuators/barometer_setting_in_hg_pilot")), 29.92f);
    EXPECT_EQ(XPLMGetDataf(find("sim/cockpit2/gauges/indicators/altitude_ft_pilot")), s.indicatedAltFt);
    EXPECT_EQ(XPLMGetDataf(find("sim/cockpit2/temperature/outside_air_temp_degc")), s.oatC);
    EXPECT_EQ(XPLMGetDatai(find("sim/cockpit2/autopilot/servos_on")), 1);
    EXPECT_EQ(XPLMGetDatai(find("sim/cockpit2/switches/strobe_lights_on")), 1);
    EXPECT_EQ(XPLMGetDatai(find("sim/cockpit/electrical/strobe_lights_on")), 1);
    EXPECT_EQ(XPLMGetDatai(find("sim/aircraft/engine/acf_num_engines")), 2);
    float doors[20];
    EXPECT_EQ(XPLMGetDatavf(find("sim/flightmodel2/misc/door_open_ratio"), doors, 0, 20), version == "11.40" ? 10 : 20);
    const int mode = XPLMGetDatai(find("sim/cockpit2/radios/actuators/transponder_mode"));
    EXPECT_EQ(mode, version == "11.40" ? 2 : 3);  // 11's "on" replies with the altitude; 12's mode C
    EXPECT_EQ(XPLMGetDatai(find("sim/cockpit/radios/transponder_mode")), mode);
    const XPLMDataRef layers = XPLMFindDataRef("sim/weather/aircraft/wind_speed_kts");
    EXPECT_EQ(layers != nullptr, version == "12.1.0");
    if (layers != nullptr) {
        float speeds[13];
        EXPECT_EQ(XPLMGetDatavf(layers, speeds, 0, 13), 13);
        EXPECT_EQ(speeds[0], 0.0f);  // the ground's calm, while the aircraft cruises in 45 kt
        EXPECT_EQ(XPLMGetDataf(find("sim/weather/aircraft/wind_now_speed_msc")), windMps);
    }
    EXPECT_EQ(XPLMFindDataRef("sim/aircraft/overflow/pushback_attached") != nullptr, version == "12.1.0");
    standin::ResetDatarefs();
}

// Every mode the crew can select, as each version's integer: 12.x in its own
// order, 11.x with off, standby, on and test, where on reports the altitude.
TEST(FlightTest, TransponderModesAreEachVersionsIntegers) {
    using simhost::TransponderMode;
    const struct {
        TransponderMode mode;
        int x11, x12;
    } cases[] = {
        {TransponderMode::Off, 0, 0},    {TransponderMode::Standby, 1, 1}, {TransponderMode::On, 2, 2},
        {TransponderMode::Alt, 2, 3},    {TransponderMode::Test, 3, 4},    {TransponderMode::Ground, 2, 5},
        {TransponderMode::TaOnly, 2, 6}, {TransponderMode::TaRa, 2, 7},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(simhost::TransponderModeCode(c.mode, true), c.x11) << static_cast<int>(c.mode);
        EXPECT_EQ(simhost::TransponderModeCode(c.mode, false), c.x12) << static_cast<int>(c.mode);
    }
}

INSTANTIATE_TEST_SUITE_P(XPlane, AppliedFlight, ::testing::Values("11.40", "12.1.0"),
                         [](const ::testing::TestParamInfo<const char*>& p) {
                             // The names must be unique and may not contain dots. Any version
                             // other than 11.40 gets the second name, so a third one needs a case
                             // of its own. The conversion to std::string compares the text; two
                             // plain pointers would compare addresses.
                             return std::string(p.param) == "11.40" ? "v11_40" : "v12_1_0";
                         });

}  // namespace
