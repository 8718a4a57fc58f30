// The bounce that control input arms, laid over the built-in flight's
// touchdown frame by frame at 60 frames a second, as the program shows it.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "bounce.h"
#include "flight.h"

namespace {

using simhost::Bounce;
using simhost::FlightAt;
using simhost::FlightState;

constexpr double kFrame = 1.0 / 60.0;

// The script time of the flight's first frame on the runway.
double TouchdownFrame() {
    double t = 3000.0;
    while (t < simhost::FlightCycleSeconds() && !(FlightAt(t).onGround && FlightAt(t).phase == simhost::Phase::Rollout)) {
        t += kFrame;
    }
    return t;
}

TEST(BounceTest, LeavesTheGroundAtTheFirstContactAndTouchesAgainAtItsSinkRate) {
    const double contact = TouchdownFrame();
    Bounce bounce;
    simhost::ArmBounce(&bounce, 150.0f);  // the sign does not matter: it sinks
    std::vector<FlightState> frames;
    for (double t = contact - 1.0; t < contact + 2.0; t += kFrame) {
        FlightState f = FlightAt(t);
        simhost::ApplyBounce(&bounce, &f);
        frames.push_back(f);
    }
    EXPECT_FALSE(bounce.armed) << "over within two seconds, and not armed again";

    // Contacts: the first frame of the flight's own, then one more.
    std::vector<std::size_t> contacts;
    for (std::size_t i = 1; i < frames.size(); ++i) {
        if (frames[i].onGround && !frames[i - 1].onGround) contacts.push_back(i);
    }
    ASSERT_EQ(contacts.size(), 2u);
    const std::size_t first = contacts[0], second = contacts[1];
    EXPECT_NEAR(frames[first].scriptSeconds, contact, 1e-9);
    // The first contact lasts a few frames, the hop 0.6 s.
    std::size_t lift = first;
    while (frames[lift].onGround) ++lift;
    EXPECT_NEAR(frames[lift].scriptSeconds - contact, simhost::kBounceContactSeconds, kFrame);
    EXPECT_NEAR(frames[second].scriptSeconds - frames[lift].scriptSeconds, simhost::kBounceAirborneSeconds, kFrame);
    float lowestG = 2.0f;
    for (std::size_t i = lift; i < second; ++i) {
        EXPECT_GE(frames[i].yAgl, 0.0f);
        EXPECT_LT(frames[i].yAgl, 0.5f) << "a hop of inches, not a go-around";
        lowestG = std::min(lowestG, frames[i].gLoad);
    }
    EXPECT_LT(lowestG, 1.0f) << "the aircraft is light on its way up and down";
    // Rising first, sinking at the end at about the rate asked for.
    EXPECT_GT(frames[lift].vviFpm, 100.0f);
    EXPECT_NEAR(frames[second - 1].vviFpm, -150.0f, 20.0f);
    EXPECT_GT(frames[second].gLoad, 1.2f) << "the second contact is felt";

    // Afterwards the flight is its own again.
    const FlightState& last = frames.back();
    const FlightState plain = FlightAt(last.scriptSeconds);
    EXPECT_EQ(last.onGround, 1);
    EXPECT_EQ(last.gLoad, plain.gLoad);
    EXPECT_EQ(last.vviFpm, plain.vviFpm);
}

TEST(BounceTest, WaitsInTheAirAndDoesNothingUnarmed) {
    Bounce bounce;
    FlightState cruise = FlightAt(2000.0);
    ASSERT_EQ(cruise.onGround, 0);
    const FlightState before = cruise;
    simhost::ApplyBounce(&bounce, &cruise);
    EXPECT_EQ(cruise.vviFpm, before.vviFpm);
    simhost::ArmBounce(&bounce, simhost::kBounceDefaultFpm);
    simhost::ApplyBounce(&bounce, &cruise);
    EXPECT_TRUE(bounce.armed);
    EXPECT_LT(bounce.startedAt, 0.0) << "a bounce begins on the ground";
    EXPECT_EQ(cruise.yAgl, before.yAgl);
}

}  // namespace
