// The flight record, fed frames through the stand-in's scheduler as the
// simulator would call it, the touchdown watcher before it as the plugin
// registers them. Each flight is scripted here, so the tests compare the
// record with what the script showed on its frames: peaks of a single frame,
// the lift-off's own frame, simulated and real seconds, fuel poured in, moves;
// what begins a flight and what never does; what a frame reads and allocates.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "host/touchdown_watch.h"
#include "recorder/flight_record.h"
#include "standin.h"
#include "xplm.h"

long AllocationCount();

namespace {

using vantorra::FlightRecord;
using vantorra::LatestFlightRecord;

constexpr double kMetresPerDegree = 111195.0;
constexpr double kKnotsPerMps = 1.943844;
constexpr double kRestingAgl = 2.1;

// One frame as the simulator shows it.
struct Frame {
    int onGround = 1;
    double agl = kRestingAgl;
    float g = 1.0f, ias = 0.0f, pitch = 0.0f, roll = 0.0f, psi = 90.0f, altFt = 300.0f;
    double gsKts = 0.0;
    double lat = 47.0, lon = 8.0, elevation = 420.0;
    float zulu = 36000.0f;
    double clock = 500.0;
    int paused = 0, replay = 0, override = 0;
    int simSpeed = 1;
    float distance = 1.0f;
    float fuel = 6000.0f, weight = 60000.0f;
    int engines = 1;
};

class FlightRecordTest : public ::testing::Test {
protected:
    void SetUp() override { Start(version_); }
    void TearDown() override { standin::ResetFlightLoops(); }

    void Start(const std::string& version) {
        standin::ResetDatarefs();
        standin::ResetFlightLoops();
        ASSERT_TRUE(standin::PublishXPlaneDatarefs(version));
        f = Frame();
        Show();
        vantorra::BindTouchdownWatch();
        vantorra::BindFlightRecord();
        XPLMRegisterFlightLoopCallback(vantorra::OnTouchdownFrame, vantorra::kEveryFrame, nullptr);
        XPLMRegisterFlightLoopCallback(vantorra::OnFlightRecordFrame, vantorra::kEveryFrame, nullptr);
    }

    void Show() const {
        standin::SetInt("sim/flightmodel/failures/onground_any", f.onGround);
        standin::SetFloat("sim/flightmodel/position/y_agl", static_cast<float>(f.agl));
        standin::SetFloat("sim/flightmodel/forces/g_nrml", f.g);
        standin::SetFloat("sim/flightmodel/position/indicated_airspeed", f.ias);
        standin::SetFloat("sim/flightmodel/position/groundspeed", static_cast<float>(f.gsKts / kKnotsPerMps));
        standin::SetFloat("sim/flightmodel/position/theta", f.pitch);
        standin::SetFloat("sim/flightmodel/position/phi", f.roll);
        standin::SetFloat("sim/flightmodel/position/psi", f.psi);
        standin::SetFloat("sim/flightmodel/position/hpath", f.psi);
        standin::SetDouble("sim/flightmodel/position/latitude", f.lat);
        standin::SetDouble("sim/flightmodel/position/longitude", f.lon);
        standin::SetDouble("sim/flightmodel/position/elevation", f.elevation);
        standin::SetFloat("sim/time/zulu_time_sec", f.zulu);
        standin::SetFloat("sim/time/total_running_time_sec", static_cast<float>(f.clock));
        standin::SetInt("sim/time/paused", f.paused);
        standin::SetInt("sim/time/is_in_replay", f.replay);
        standin::SetIntArray("sim/operation/override/override_planepath", {f.override});
        standin::SetFloat("sim/cockpit2/gauges/indicators/altitude_ft_pilot", f.altFt);
        standin::SetInt("sim/time/sim_speed", f.simSpeed);
        standin::SetFloat("sim/time/ground_speed_flt", f.distance);
        standin::SetInt("sim/time/ground_speed", static_cast<int>(f.distance));
        standin::SetFloat("sim/flightmodel/weight/m_fuel_total", f.fuel);
        standin::SetFloat("sim/flightmodel/weight/m_total", f.weight);
        standin::SetIntArray("sim/flightmodel/engine/ENGN_running", {f.engines, f.engines});
    }

    // One frame of dt real seconds: the simulated clock runs at the sim rate
    // unless paused, the aircraft moves east at its ground speed (times the
    // distance multiplier).
    void Step(double dt = 1.0 / 60.0) {
        if (!f.paused && !f.replay) {
            const double sim = dt * f.simSpeed;
            f.clock += sim;
            f.zulu += static_cast<float>(sim);
            f.lon += f.gsKts / kKnotsPerMps * sim * f.distance / (kMetresPerDegree * std::cos(47.0 * M_PI / 180.0));
        }
        Show();
        standin::RunFrame(dt);
    }
    void Hold(double seconds, double dt = 1.0 / 60.0) {
        for (double t = 0; t < seconds - 1e-9; t += dt) Step(dt);
    }
    // Ground speed changed steadily from where it is to kts over seconds.
    void Roll(double kts, double seconds) {
        const double from = f.gsKts;
        const int n = static_cast<int>(std::lround(seconds * 60.0));
        for (int i = 1; i <= n; ++i) {
            f.gsKts = from + (kts - from) * i / n;
            f.ias = static_cast<float>(std::max(0.0, f.gsKts - 5.0));
            Step();
        }
    }
    // Off the ground at the current speed and climbing 3 m/s for seconds.
    void Climb(double seconds, float pitch = 8.0f) {
        f.onGround = 0;
        f.pitch = pitch;
        const int n = static_cast<int>(std::lround(seconds * 60.0));
        for (int i = 0; i < n; ++i) {
            f.agl += 3.0 / 60.0;
            f.elevation += 3.0 / 60.0;
            f.altFt += static_cast<float>(3.0 / 60.0 * 3.28084);
            Step();
        }
    }
    // Straight down onto the runway at the current speed, from wherever it is, in one step.
    void Land() {
        f.agl = kRestingAgl;
        f.onGround = 1;
        f.pitch = 3.0f;
        Step();
    }
    // A departure from the gate: a taxi at taxiKts, a line-up, the roll to
    // 150 kt with a chatter of the ground flag at 120 kt, the lift-off, a
    // climb past 50 ft; returns the lift-off frame.
    Frame Departure(double taxiKts = 20.0) {
        Roll(taxiKts, 5.0);
        Hold(10.0);
        Roll(8.0, 3.0);  // the line-up
        Roll(120.0, 20.0);
        f.onGround = 0;  // a single frame's flicker, still on the gear
        Step();
        f.onGround = 1;
        Step();
        Roll(150.0, 4.0);
        f.pitch = 7.5f;
        f.roll = -0.8f;
        f.onGround = 0;
        f.agl = kRestingAgl + 0.02;
        f.ias = 151.3f;
        Step();
        const Frame liftOff = f;
        Climb(10.0);
        return liftOff;
    }

    std::string version_ = standin::kNewestXPlane;
    Frame f;
};

TEST_F(FlightRecordTest, TheTakeOffIsTheLiftOffsFrameAfterTheRollAndTheTaxiLeavesTheRollOut) {
    for (const char* version : {"12.1.0", "11.20"}) {
        SCOPED_TRACE(version);
        Start(version);
        EXPECT_FALSE(LatestFlightRecord().takeoff);
        const Frame liftOff = Departure(27.5);
        const FlightRecord& r = LatestFlightRecord();
        ASSERT_TRUE(r.takeoff) << "climbed 1.5 m over the gear after a roll past 40 kt";
        EXPECT_EQ(r.takeoff_zulu_sec, liftOff.zulu) << "the lift-off's frame, not the flicker's at 120 kt";
        EXPECT_EQ(r.takeoff_ias_kts, 151.3f);
        EXPECT_EQ(r.takeoff_pitch_deg, 7.5f);
        EXPECT_EQ(r.takeoff_roll_deg, -0.8f);
        EXPECT_EQ(r.takeoff_heading, 90.0f);
        EXPECT_EQ(r.takeoff_lat, liftOff.lat);
        EXPECT_EQ(r.takeoff_lon, liftOff.lon);
        EXPECT_EQ(r.takeoff_weight_kg, 60000.0f);
        EXPECT_EQ(r.takeoff_fuel_kg, 6000.0f);
        // The 27.5 kt taxi counts once the aircraft slowed for the line-up;
        // the roll's speeds from 8 kt on are none.
        EXPECT_NEAR(r.max_taxi_gs_kts, 27.5, 0.01);
        EXPECT_NEAR(r.airborne_sec, 10.0 + 1.0 / 60.0 + 1.0 / 60.0, 1.0 / 60.0 + 1e-3)
            << "the flicker's frame and the climb's";

        // A landing's rollout from 140 kt down to 30 kt is no taxi, nor the
        // braking that goes on below it; the taxi after it is.
        f.gsKts = 140.0;
        Land();
        Roll(31.0, 20.0);
        Roll(29.0, 1.0);
        Roll(18.0, 5.0);  // braking at 2.2 kt a second
        EXPECT_NEAR(LatestFlightRecord().max_taxi_gs_kts, 27.5, 0.01) << "the braking's 30 kt are no taxi";
        Hold(10.0);
        Roll(28.5, 4.0);
        Hold(5.0);
        EXPECT_NEAR(LatestFlightRecord().max_taxi_gs_kts, 27.5, 0.01) << "held until it slows below 15 kt";
        Roll(5.0, 5.0);
        EXPECT_NEAR(LatestFlightRecord().max_taxi_gs_kts, 28.5, 0.01);
        EXPECT_TRUE(LatestFlightRecord().takeoff);
        EXPECT_EQ(LatestFlightRecord().takeoff_zulu_sec, liftOff.zulu) << "the flight's first lift-off stays";
    }
}

TEST_F(FlightRecordTest, ARejectedTakeOffIsNoTakeOffAndNoTaxiAndTheNextRollsLiftOffIs) {
    Roll(12.0, 3.0);
    Roll(85.0, 15.0);
    Roll(25.0, 10.0);  // rejected: braked down to 25 kt, off the runway
    Roll(5.0, 5.0);
    EXPECT_FALSE(LatestFlightRecord().takeoff);
    // Like a rollout, the rejected roll is no taxi, down to 30 kt and
    // through the braking below it; the roll counts from its last frame
    // below 15 kt.
    EXPECT_LT(LatestFlightRecord().max_taxi_gs_kts, 15.0f);
    EXPECT_GT(LatestFlightRecord().max_taxi_gs_kts, 14.9f);
    const Frame liftOff = Departure(18.0);
    EXPECT_TRUE(LatestFlightRecord().takeoff);
    EXPECT_EQ(LatestFlightRecord().takeoff_zulu_sec, liftOff.zulu);
    // A hop below 1.5 m after a roll past 40 kt (a wheel lift) was none, and
    // a flight that starts in the air has no take-off until it lands and departs.
    Start(version_);
    f.onGround = 0;
    f.agl = 900.0;
    f.ias = 250.0f;
    f.gsKts = 260.0;
    Hold(2.0);
    EXPECT_FALSE(LatestFlightRecord().takeoff);
    EXPECT_NEAR(LatestFlightRecord().airborne_sec, 2.0, 1.0 / 60.0 + 1e-3);
}

TEST_F(FlightRecordTest, ALiftWhileTheLandingIsOpenIsATakeOffOnlyWhenItClimbsAway) {
    struct Case {
        const char* what;
        double rollSeconds;  // on the ground after the contact, before the lift
        double climbSeconds; // at 3 m/s, then back onto the runway unless past 50 ft
        bool takeoff;
    };
    const Case cases[] = {
        {"a bounce of 2 s, 6 m up", 0.5, 2.0, false},
        {"a bounce of 4 s, 12 m up, below 50 ft", 0.5, 4.0, false},
        {"a touch-and-go before the landing settled", 1.0, 10.0, true},
        {"a touch-and-go after it settled", 5.0, 10.0, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Begun on final, as a landing practice starts: flying already.
        Start(version_);
        f.onGround = 0;
        f.agl = 30.0;
        f.ias = 140.0f;
        f.gsKts = 140.0;
        Hold(1.0);
        Land();
        Hold(c.rollSeconds);
        f.pitch = 9.0f;
        f.roll = 1.5f;
        f.ias = 138.5f;
        f.onGround = 0;
        f.agl = kRestingAgl + 0.02;
        Step();
        const Frame liftOff = f;
        Climb(c.climbSeconds);
        const bool open = !vantorra::LatestTouchdown().settled;
        if (!c.takeoff) {
            EXPECT_TRUE(open);
            EXPECT_FALSE(LatestFlightRecord().takeoff) << "not yet: the aircraft may come back";
            Land();
            Hold(4.0);
            EXPECT_EQ(vantorra::LatestTouchdown().bounces, 1);
            EXPECT_EQ(vantorra::LatestTouchdown().count, 1);
        }
        const FlightRecord& r = LatestFlightRecord();
        EXPECT_EQ(r.takeoff, c.takeoff);
        if (!c.takeoff || !r.takeoff) continue;
        EXPECT_EQ(r.takeoff_zulu_sec, liftOff.zulu) << "the lift-off's own frame, not the one past 50 ft";
        EXPECT_EQ(r.takeoff_ias_kts, 138.5f);
        EXPECT_EQ(r.takeoff_pitch_deg, 9.0f);
        EXPECT_EQ(r.takeoff_roll_deg, 1.5f);
        EXPECT_EQ(r.takeoff_lon, liftOff.lon);
    }
}

TEST_F(FlightRecordTest, PeaksOfASingleFrameAreKeptAndTheLowSpeedLimitReadsTheAltimeter) {
    Departure();
    f.altFt = 8000.0f;
    f.ias = 262.4f;
    Step();  // one frame above 250 kt below 10,000 ft
    f.ias = 240.0f;
    f.roll = -41.3f;  // one frame's bank
    Step();
    f.roll = 5.0f;
    f.g = 2.23f;  // one frame's pull
    Step();
    f.g = 0.41f;
    f.pitch = -6.2f;
    Step();
    f.g = 1.0f;
    f.pitch = 17.9f;
    Step();
    f.pitch = 3.0f;
    f.altFt = 10000.0f;  // at 10,000 ft the limit no longer holds
    f.ias = 300.5f;
    Hold(1.0);
    f.altFt = 35000.0f;
    f.ias = 280.0f;
    Hold(1.0);
    const FlightRecord& r = LatestFlightRecord();
    EXPECT_EQ(r.max_ias_below_10000_kts, 262.4f);
    EXPECT_EQ(r.max_ias_kts, 300.5f);
    EXPECT_EQ(r.max_bank_deg, 41.3f);
    EXPECT_EQ(r.max_g, 2.23f);
    EXPECT_EQ(r.min_g, 0.41f);
    EXPECT_EQ(r.max_pitch_deg, 17.9f);
    EXPECT_EQ(r.min_pitch_deg, -6.2f);
    // A hard landing's load factor is the touchdown's, not the flight's:
    // only frames in the air count.
    f.gsKts = 140.0;
    f.g = 2.9f;
    Land();
    Hold(0.5);
    EXPECT_EQ(LatestFlightRecord().max_g, 2.23f);
}

TEST_F(FlightRecordTest, TimeCompressionPausesAndAirborneTimeCountTheirOwnSeconds) {
    struct Case {
        const char* version;
        int simSpeed;
        float distance;
        float product;
    };
    // 11.20 has only the integer multiplier.
    for (const Case c : {Case{"12.1.0", 2, 4.0f, 8.0f}, Case{"12.1.0", 1, 2.5f, 2.5f}, Case{"11.20", 4, 2.0f, 8.0f},
                         Case{"12.1.0", 1, 1.0f, 1.0f}}) {
        SCOPED_TRACE(testing::Message() << c.version << " x" << c.simSpeed << " x" << c.distance);
        Start(c.version);
        EXPECT_EQ(LatestFlightRecord().max_time_compression, 1.0f);
        f.onGround = 0;
        f.agl = 10000.0;
        f.ias = 250.0f;
        f.gsKts = 450.0;
        Hold(5.0);
        f.simSpeed = c.simSpeed;
        f.distance = c.distance;
        Hold(10.0);  // real seconds: simSpeed times as many simulated
        f.simSpeed = 1;
        f.distance = 1.0f;
        Hold(5.0);
        f.paused = 1;
        Hold(7.5, 1.0 / 30.0);
        f.paused = 0;
        Hold(1.0);
        const FlightRecord& r = LatestFlightRecord();
        EXPECT_EQ(r.max_time_compression, c.product);
        EXPECT_NEAR(r.time_compressed_sec, c.product > 1.0f ? 10.0 * c.simSpeed : 0.0, 1.0 / 60.0 * c.simSpeed + 1e-3);
        EXPECT_NEAR(r.paused_sec, 7.5, 1.0 / 30.0 + 1e-3);
        EXPECT_NEAR(r.airborne_sec, 11.0 + 10.0 * c.simSpeed, 1.0 / 60.0 * c.simSpeed + 1e-3) << "not the pause's";
    }
}

TEST_F(FlightRecordTest, FuelAddedIsWhatAppearedAfterTheFirstEngineStartNotTransfersOrNoise) {
    // Engines off at the gate: the truck's 3000 kg are the flight's load.
    f.engines = 0;
    Hold(1.0);
    for (int i = 0; i < 300; ++i) {
        f.fuel += 10.0f;
        Step();
    }
    f.engines = 1;
    Hold(1.0);
    EXPECT_EQ(LatestFlightRecord().fuel_added_kg, 0.0);
    Departure();
    // Burn with the model's noise: up and down by grams and a kilogram, a
    // transfer that leaves the total as it is.
    for (int i = 0; i < 600; ++i) {
        f.fuel -= 0.05f;
        if (i % 7 == 0) f.fuel += (i % 14 == 0) ? 1.2f : -0.9f;
        Step();
    }
    EXPECT_EQ(LatestFlightRecord().fuel_added_kg, 0.0);
    // An in-flight refuel of 2500 kg at once, then one of 800 kg poured in at
    // 4 kg a frame while the engines burn on.
    f.fuel += 2500.0f;
    Hold(1.0);
    for (int i = 0; i < 200; ++i) {
        f.fuel += 4.0f - 0.02f;
        Step();
    }
    Hold(2.0);
    EXPECT_NEAR(LatestFlightRecord().fuel_added_kg, 2500.0 + 200 * 3.98, 0.01 * (2500.0 + 796.0));
    EXPECT_GT(LatestFlightRecord().fuel_added_kg, 2500.0 + 796.0 - 5.0);
}

TEST_F(FlightRecordTest, MovesByOtherMeansThanFlyingAreCountedNotTaxiReplayOrTheStart) {
    // The flight's start is no move, nor a taxi of 3 km to the runway.
    f.lat += 0.5;
    Show();
    vantorra::OnFlightRecordMessage(vantorra::kMessageAirportLoaded, nullptr);
    vantorra::OnTouchdownMessage(vantorra::kMessageAirportLoaded, nullptr);
    Roll(25.0, 5.0);
    Hold(240.0);  // 3 km
    Roll(5.0, 5.0);
    Departure();
    EXPECT_EQ(LatestFlightRecord().repositions, 0);
    // A replay jumps back and returns: not the pilot's move.
    const Frame before = f;
    f.replay = 1;
    f.lon -= 0.2;
    Hold(2.0);
    f = before;
    f.clock += 0.1;
    Hold(1.0);
    EXPECT_EQ(LatestFlightRecord().repositions, 0);
    // Moved 30 km on the map during a pause, and once more while flying.
    f.paused = 1;
    Hold(1.0);
    f.lat += 0.3;
    Hold(1.0);
    f.paused = 0;
    Hold(1.0);
    EXPECT_EQ(LatestFlightRecord().repositions, 1);
    f.lon += 0.5;
    Hold(1.0);
    EXPECT_EQ(LatestFlightRecord().repositions, 2);
    // At the gate too.
    f.agl = kRestingAgl;
    f.onGround = 1;
    f.gsKts = 0.0;
    Hold(3.0);
    f.lat += 0.1;
    Hold(1.0);
    EXPECT_EQ(LatestFlightRecord().repositions, 3);
}

TEST_F(FlightRecordTest, AFlightBeginsAtStartAtTheMessagesAndAtATurnaroundNotOtherwise) {
    auto flown = [this]() {
        Departure();
        f.ias = 180.0f;
        f.roll = 25.0f;
        Hold(1.0);
        f.roll = 0.0f;
        // The approach and a landing the watcher records.
        f.agl = 40.0;
        Hold(0.5);
        for (int i = 0; i < 60; ++i) {
            f.agl -= 0.6;
            if (f.agl < kRestingAgl) break;
            Step();
        }
        f.gsKts = 140.0;
        Land();
        Roll(20.0, 15.0);
        Roll(0.0, 5.0);
        Hold(2.0);
    };
    flown();
    ASSERT_EQ(vantorra::LatestTouchdown().count, 1);
    ASSERT_TRUE(LatestFlightRecord().takeoff);
    const float firstStart = LatestFlightRecord().flight_start_zulu_sec;
    EXPECT_EQ(firstStart, 36000.0f) << "the plugin's start";

    // The engines stop at the gate and start again: a new leg.
    f.engines = 0;
    Hold(60.0);
    EXPECT_TRUE(LatestFlightRecord().takeoff) << "stopped is not yet a new leg";
    f.fuel += 2000.0f;  // the refuel at the gate: the next leg's load, not fuel either leg added
    Hold(1.0);
    EXPECT_EQ(LatestFlightRecord().fuel_added_kg, 0.0) << "the leg ended when its engines stopped";
    f.engines = 1;
    Step();
    const FlightRecord& r = LatestFlightRecord();
    EXPECT_FALSE(r.takeoff);
    EXPECT_TRUE(std::isnan(r.max_bank_deg));
    EXPECT_EQ(r.airborne_sec, 0.0);
    EXPECT_EQ(r.fuel_added_kg, 0.0);
    EXPECT_EQ(r.flight_start_zulu_sec, f.zulu);
    EXPECT_EQ(vantorra::LatestTouchdown().count, 0) << "the landing record begins with it";

    // Engines off and on again before the leg's landing: the same leg.
    Departure();
    f.engines = 0;
    Hold(1.0);
    f.engines = 1;
    Hold(1.0);
    EXPECT_TRUE(LatestFlightRecord().takeoff);
    // Nor on the ground without a landing.
    Start(version_);
    Hold(1.0);
    f.engines = 0;
    Hold(1.0);
    f.engines = 1;
    Hold(1.0);
    f.engines = 0;
    Roll(20.0, 5.0);
    Roll(0.0, 5.0);
    f.engines = 1;
    Hold(1.0);
    EXPECT_NEAR(LatestFlightRecord().max_taxi_gs_kts, 20.0, 0.01) << "still the same flight";

    // Another aircraft loaded changes nothing; the user's, or a new
    // airport, begins a flight.
    flown();
    vantorra::OnFlightRecordMessage(vantorra::kMessagePlaneLoaded, reinterpret_cast<void*>(std::intptr_t{1}));
    EXPECT_TRUE(LatestFlightRecord().takeoff);
    for (int message : {vantorra::kMessagePlaneLoaded, vantorra::kMessageAirportLoaded}) {
        flown();
        f.zulu += 100.0f;
        Show();
        vantorra::OnFlightRecordMessage(message, nullptr);
        EXPECT_FALSE(LatestFlightRecord().takeoff) << message;
        EXPECT_TRUE(std::isnan(LatestFlightRecord().max_g));
        EXPECT_EQ(LatestFlightRecord().flight_start_zulu_sec, f.zulu);
    }
}

TEST_F(FlightRecordTest, AMemberWhoseDatarefTheHostLacksIsNull) {
    std::string out = "{}";
    vantorra::AppendFlightRecordMembers(LatestFlightRecord(), out);
    EXPECT_EQ(out,
              R"({,"takeoff_zulu_sec":null,"takeoff_ias_kts":null,"takeoff_pitch_deg":null,"takeoff_roll_deg":null,)"
              R"("takeoff_heading":null,"takeoff_lat":null,"takeoff_lon":null,"takeoff_weight_kg":null,)"
              R"("takeoff_fuel_kg":null,"max_g":null,"min_g":null,"max_bank_deg":null,"max_pitch_deg":null,)"
              R"("min_pitch_deg":null,"max_ias_kts":null,"max_ias_below_10000_kts":null,"max_taxi_gs_kts":null,)"
              R"("max_time_compression":1.0,"time_compressed_sec":0,"paused_sec":0,"repositions":0,)"
              R"("fuel_added_kg":0,"airborne_sec":0,"flight_start_zulu_sec":36000.0})");

    standin::ResetDatarefs();
    for (const standin::DeclaredDataref& d : standin::XPlaneDatarefs(standin::kNewestXPlane)) {
        if (d.path.rfind("sim/time/", 0) != 0 && d.path != "sim/flightmodel/weight/m_fuel_total" &&
            d.path != "sim/cockpit2/gauges/indicators/altitude_ft_pilot") {
            standin::Publish(d.path, d.types);
        }
    }
    vantorra::BindTouchdownWatch();
    vantorra::BindFlightRecord();
    std::vector<std::string> missing;
    static std::vector<std::string>* into;
    into = &missing;
    vantorra::ForEachMissingFlightRecordDataref([](const char* path) { into->push_back(path); });
    EXPECT_EQ(missing, (std::vector<std::string>{
                           "sim/time/zulu_time_sec", "sim/time/total_running_time_sec", "sim/time/paused",
                           "sim/time/is_in_replay", "sim/cockpit2/gauges/indicators/altitude_ft_pilot",
                           "sim/time/sim_speed", "sim/time/ground_speed_flt", "sim/time/ground_speed",
                           "sim/flightmodel/weight/m_fuel_total"}));
    Departure();
    f.ias = 200.0f;
    f.altFt = 5000.0f;
    Hold(1.0);
    out = "{}";
    vantorra::AppendFlightRecordMembers(LatestFlightRecord(), out);
    EXPECT_NE(out.find(R"("takeoff_zulu_sec":null,"takeoff_ias_kts":151.3,"takeoff_pitch_deg":7.50,)"
                       R"("takeoff_roll_deg":-0.80,"takeoff_heading":90.00,"takeoff_lat":47.000000,)"),
              std::string::npos)
        << out;
    EXPECT_NE(out.find(R"("takeoff_weight_kg":60000,"takeoff_fuel_kg":null,"max_g":1.00,"min_g":1.00,)"),
              std::string::npos)
        << out;
    EXPECT_NE(out.find(R"("max_ias_kts":200.0,"max_ias_below_10000_kts":null,"max_taxi_gs_kts":20.0,)"
                       R"("max_time_compression":null,"time_compressed_sec":null,"paused_sec":null,)"
                       R"("repositions":0,"fuel_added_kg":null,"airborne_sec":11,"flight_start_zulu_sec":null})"),
              std::string::npos)
        << out;
}

// The frames of a whole flight, straight into both callbacks as the
// scheduler and the setters allocate for themselves.
TEST_F(FlightRecordTest, NoFrameAllocatesAndAFrameInTheAirReadsLittle) {
    f.onGround = 0;
    f.agl = 10000.0;
    f.ias = 250.0f;
    Show();
    standin::RunFrame(1.0 / 60.0);
    standin::ResetReadCounts();
    f.clock += 1.0 / 60.0;
    Show();
    vantorra::OnFlightRecordFrame(1.0f / 60.0f, 1.0f / 60.0f, 1, nullptr);
    // Replay, override, pause, the clock, the two multipliers, the ground
    // flag, the load factor, bank, pitch, speed and the fuel.
    EXPECT_LE(standin::GetReadCounts().total(), 12) << ::testing::PrintToString(standin::ReadsByPath());

    Start(version_);
    long allocated = 0;
    for (int phase = 0; phase < 6; ++phase) {
        if (phase == 5) {
            EXPECT_TRUE(LatestFlightRecord().takeoff);
            EXPECT_TRUE(std::isfinite(LatestFlightRecord().max_bank_deg));
        }
        for (int i = 0; i < 400; ++i) {
            switch (phase) {
                case 0: f.gsKts = i < 200 ? i * 0.1 : 20.0 - (i - 200) * 0.1; break;
                case 1: f.gsKts = i * 0.4; f.ias = static_cast<float>(f.gsKts); break;
                case 2: f.onGround = 0; f.agl += 0.1; f.roll = static_cast<float>(i % 30); break;
                case 3: f.paused = i < 100; f.simSpeed = 4; f.fuel += i == 300 ? 500.0f : -0.02f; break;
                case 4: f.agl = std::max(kRestingAgl, f.agl - 0.5); f.onGround = f.agl <= kRestingAgl; break;
                case 5: f.gsKts = std::max(0.0, f.gsKts - 0.5); f.engines = i < 300 ? 0 : 1; break;
            }
            f.clock += 1.0 / 60.0;
            Show();
            const long before = AllocationCount();
            vantorra::OnTouchdownFrame(1.0f / 60.0f, 1.0f / 60.0f, i, nullptr);
            vantorra::OnFlightRecordFrame(1.0f / 60.0f, 1.0f / 60.0f, i, nullptr);
            allocated += AllocationCount() - before;
        }
    }
    EXPECT_EQ(allocated, 0);
    EXPECT_FALSE(LatestFlightRecord().takeoff) << "the engines' stop and start after the landing began a leg";
}

}  // namespace
