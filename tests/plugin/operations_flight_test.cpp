// The built-in flight through the real plugin file, as X-Plane 12.1.0 and
// 11.40 publish its datarefs: at every change of the crew's switches and
// settings (and a moment into each phase), each flight-operations member of
// the extended message is what the stand-in flies, which it knows without
// the plugin. Prints the moments as a table of phase by member.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "flight.h"
#include "standin.h"
#include "server/handshake.h"
#include "support.h"

namespace {

using simhost::FlightState;
using testsupport::Client;
using testsupport::ServerFrame;

constexpr std::uint16_t kPort = 49100;

const char* const kMembers[] = {
    "zulu_time_sec", "zulu_day", "zulu_month", "beacon_light", "landing_lights", "nav_lights",
    "strobe_lights", "taxi_light", "wind_dir_deg", "wind_speed_kts", "oat_c", "altimeter_inhg",
    "indicated_alt_ft", "autopilot_on", "autothrottle_on", "transponder_mode", "overspeed",
    "stall_warning", "crashed", "in_replay", "engine_count", "doors_open", "pushback",
};

// A member's value as the message writes it.
std::string Member(const std::string& message, const std::string& key) {
    const std::size_t at = message.find("\"" + key + "\":");
    if (at == std::string::npos) return "(absent)";
    const std::size_t from = at + key.size() + 3;
    return message.substr(from, message.find_first_of(",}", from) - from);
}

double Number(const std::string& text) {
    char* end = nullptr;
    const double v = std::strtod(text.c_str(), &end);
    return end != text.c_str() ? v : std::nan("");
}

std::string Bool(int on) { return on != 0 ? "true" : "false"; }

// What the transponder's integer means, from the facts: 11.x 0 off,
// 1 standby, 2 on, 3 test; 12.x 0 off .. 3 alt (mode C) .. 7 TA/RA.
std::string TransponderWord(int code, bool xplane11) {
    static const char* const k11[] = {"off", "standby", "on", "test"};
    static const char* const k12[] = {"off", "standby", "on", "alt", "test", "ground", "ta_only", "ta_ra"};
    if (xplane11) return code >= 0 && code < 4 ? std::string("\"") + k11[code] + "\"" : "null";
    return code >= 0 && code < 8 ? std::string("\"") + k12[code] + "\"" : "null";
}

// The crew's switches and settings, to find the moments they change.
std::string Situation(const FlightState& f) {
    char text[160];
    std::snprintf(text, sizeof text, "%d %d%d%d%d%d%d %.2f %d%d %d %d%d %d", static_cast<int>(f.phase), f.beacon,
                  f.landingLights, f.landingLightSwitch[0] > 0.0f, f.navLights, f.strobeLights, f.taxiLight,
                  f.altimeterInHg, f.autopilot,
                  f.autothrottle, static_cast<int>(f.transponderMode), f.mainDoor > 0.1f, f.cargoDoor > 0.1f,
                  f.pushback);
    return text;
}

class OperationsFlight : public ::testing::TestWithParam<const char*> {
protected:
    void SetUp() override {
        standin::ResetDatarefs();
        standin::ResetFlightLoops();
        standin::ClearLog();
        ASSERT_TRUE(standin::PublishXPlaneDatarefs(GetParam()));
        simhost::ApplyFlightState(simhost::FlightAt(0.0), GetParam());
        std::string error;
        ASSERT_TRUE(standin::LoadPlugin(PLUGIN_FILE, &plugin, &error)) << error;
        ASSERT_EQ(plugin.start(plugin.name, plugin.signature, plugin.description), 1);
    }
    void TearDown() override {
        plugin.stop();
        standin::UnloadPlugin(&plugin);
        standin::ResetDatarefs();
        simhost::SetFlightStart(simhost::kFlightUtcMonth, simhost::kFlightUtcDay, simhost::kFlightUtcStartSeconds,
                                simhost::kFlightUtcOffsetSeconds);
    }

    std::unique_ptr<Client> Connect(const std::string& target) {
        auto c = std::make_unique<Client>(kPort);
        c->Send("GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1:49100\r\nUpgrade: websocket\r\n"
                "Connection: Upgrade\r\nSec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n"
                "Sec-WebSocket-Version: 13\r\n\r\n");
        const std::string answer = c->Receive(vantorra::HandshakeResponseSize);
        EXPECT_EQ(answer.rfind("HTTP/1.1 101 Switching Protocols\r\n", 0), 0u) << answer;
        return c;
    }

    standin::Plugin plugin;
};

TEST_P(OperationsFlight, EachMemberIsWhatTheFlightFliesAtEveryChange) {
    const std::string version = GetParam();
    const bool xplane11 = version.rfind("11.", 0) == 0;
    const bool hasTug = version == "12.1.0";

    // The moments: a few seconds after each change of the crew's switches
    // and settings, and 20 s into each phase.
    std::vector<double> moments;
    const double cycle = simhost::FlightCycleSeconds();
    std::string last;
    double phaseStart = 0.0;
    int lastPhase = -1;
    for (double t = 0.0; t <= cycle; t += 1.0) {
        const FlightState f = simhost::FlightAt(t);
        const std::string now = Situation(f);
        if (static_cast<int>(f.phase) != lastPhase) {
            lastPhase = static_cast<int>(f.phase);
            phaseStart = t;
        }
        if (now != last) moments.push_back(std::min(cycle, t + 3.0));
        if (t == phaseStart + 20.0) moments.push_back(t);
        last = now;
    }
    ASSERT_GT(moments.size(), 30u);

    auto extended = Connect("/extended");
    ServerFrame frame;
    for (int i = 0; i < 200 && !testsupport::ReadServerFrame(*extended, &frame, 20); ++i) standin::RunFrame(0.5);

    std::map<std::string, std::set<std::string>> seen;
    int onlyTheArraySaysOn = 0;
    std::printf("X-Plane %s\n%-8s %-13s", version.c_str(), "time", "phase");
    for (const char* key : kMembers) std::printf(" %s", key);
    std::printf("\n");
    for (double t : moments) {
        const FlightState f = simhost::FlightAt(t);
        simhost::ApplyFlightState(f, version);
        standin::RunFrame(0.5);
        ASSERT_TRUE(testsupport::ReadServerFrame(*extended, &frame, 2000));
        const std::string& m = frame.payload;
        const std::string when = std::to_string(static_cast<int>(t)) + " s, " + simhost::PhaseName(f.phase);
        SCOPED_TRACE(when);

        EXPECT_NEAR(Number(Member(m, "zulu_time_sec")), f.zuluSeconds, 0.06) << m;
        EXPECT_EQ(Member(m, "zulu_day"), std::to_string(f.zuluDay));
        EXPECT_EQ(Member(m, "zulu_month"), std::to_string(f.zuluMonth));
        EXPECT_EQ(Member(m, "beacon_light"), Bool(f.beacon));
        EXPECT_EQ(Member(m, "landing_lights"), Bool(f.landingLights));
        if (f.landingLights != 0 && f.landingLightSwitch[0] == 0.0f) ++onlyTheArraySaysOn;
        EXPECT_EQ(Member(m, "nav_lights"), Bool(f.navLights));
        EXPECT_EQ(Member(m, "strobe_lights"), Bool(f.strobeLights));
        EXPECT_EQ(Member(m, "taxi_light"), Bool(f.taxiLight));
        EXPECT_NEAR(Number(Member(m, "wind_dir_deg")), f.windFromDeg, 0.5);
        EXPECT_NEAR(Number(Member(m, "wind_speed_kts")), f.windKts, 0.06);
        EXPECT_NEAR(Number(Member(m, "oat_c")), f.oatC, 0.06);
        EXPECT_NEAR(Number(Member(m, "altimeter_inhg")), f.altimeterInHg, 0.006);
        EXPECT_NEAR(Number(Member(m, "indicated_alt_ft")), f.indicatedAltFt, 0.6);
        EXPECT_EQ(Member(m, "autopilot_on"), Bool(f.autopilot));
        EXPECT_EQ(Member(m, "autothrottle_on"), Bool(f.autothrottle));
        EXPECT_EQ(Member(m, "transponder_mode"),
                  TransponderWord(simhost::TransponderModeCode(f.transponderMode, xplane11), xplane11));
        for (const char* key : {"overspeed", "stall_warning", "crashed", "in_replay"}) {
            EXPECT_EQ(Member(m, key), "false") << key;
        }
        EXPECT_EQ(Member(m, "engine_count"), "2");
        EXPECT_EQ(Member(m, "doors_open"), Bool(f.mainDoor > 0.1f || f.cargoDoor > 0.1f));
        EXPECT_EQ(Member(m, "pushback"), hasTug ? Bool(f.pushback) : "null");
        EXPECT_EQ(m.back(), '}');

        char clock[16];
        const int s = static_cast<int>(t);
        std::snprintf(clock, sizeof clock, "%02d:%02d:%02d", s / 3600, s / 60 % 60, s % 60);
        std::printf("%-8s %-13s", clock, simhost::PhaseName(f.phase));
        for (const char* key : kMembers) {
            std::printf(" %s", Member(m, key).c_str());
            seen[key].insert(Member(m, key));
        }
        std::printf("\n");
    }
    // Between 5000 and 10,000 ft the first landing light is off and the
    // fixed ones on, climbing and descending.
    EXPECT_GE(onlyTheArraySaysOn, 2);
    // The flight is no flight of constants: every switch is seen both ways.
    for (const char* key : {"beacon_light", "landing_lights", "nav_lights", "strobe_lights", "taxi_light",
                            "autopilot_on", "autothrottle_on", "doors_open"}) {
        EXPECT_EQ(seen[key].size(), 2u) << key;
    }
    EXPECT_EQ(seen["pushback"].size(), hasTug ? 2u : 1u);
    EXPECT_EQ(seen["altimeter_inhg"], (std::set<std::string>{"29.77", "29.92", "30.12"}));
    EXPECT_EQ(seen["transponder_mode"],
              xplane11 ? (std::set<std::string>{"\"off\"", "\"standby\"", "\"on\""})
                       : (std::set<std::string>{"\"off\"", "\"standby\"", "\"alt\""}));
}

// The flight flown over midnight UTC, east and west of Greenwich, over a
// month's end, the year's and the end of February: at every minute, and
// every few seconds around the two midnights, the UTC date members are the
// date the stand-in flies by UTC, whether the version has the UTC date
// (12.1.0) or only the local one the plugin makes it from. The local date is
// another day for part of each flight, so a plugin that sent the local date
// would be caught.
TEST_P(OperationsFlight, TheUtcDateIsTheFlightsOverMidnightEastAndWest) {
    const std::string version = GetParam();
    struct Clock {
        const char* what;
        int month, day;
        double utcStart, offset;  // seconds
    };
    const Clock clocks[] = {
        {"east at +3 over the year's end", 12, 31, 23 * 3600.0 + 30 * 60.0, 3 * 3600.0},
        {"west at -5 over the end of February", 2, 28, 23 * 3600.0 + 30 * 60.0, -5 * 3600.0},
        {"east at +9:30, local already 1 March", 2, 28, 23 * 3600.0 + 20 * 60.0, 9.5 * 3600.0},
        {"west at -8 over the end of April", 4, 30, 23 * 3600.0 + 45 * 60.0, -8 * 3600.0},
    };
    auto extended = Connect("/extended");
    ServerFrame frame;
    for (int i = 0; i < 200 && !testsupport::ReadServerFrame(*extended, &frame, 20); ++i) standin::RunFrame(0.5);
    for (const Clock& c : clocks) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(simhost::SetFlightStart(c.month, c.day, c.utcStart, c.offset));
        const double cycle = simhost::FlightCycleSeconds();
        std::vector<double> moments;
        for (double t = 0.0; t <= cycle; t += 60.0) moments.push_back(t);
        int localDiffers = 0, dates = 0;
        std::set<int> days;
        for (std::size_t i = 0; i + 1 < moments.size(); ++i) {
            // Around a midnight (UTC's or the local one): every 5 s of script.
            const simhost::FlightState a = simhost::FlightAt(moments[i]);
            const simhost::FlightState b = simhost::FlightAt(moments[i + 1]);
            if (a.zuluDay != b.zuluDay || a.localDay != b.localDay) {
                for (double t = moments[i] + 5.0; t < moments[i + 1]; t += 5.0) moments.push_back(t);
            }
        }
        for (double t : moments) {
            const FlightState f = simhost::FlightAt(t);
            simhost::ApplyFlightState(f, version);
            standin::RunFrame(0.5);
            ASSERT_TRUE(testsupport::ReadServerFrame(*extended, &frame, 2000));
            const std::string& m = frame.payload;
            SCOPED_TRACE(std::to_string(static_cast<int>(t)) + " s, " + std::to_string(f.zuluSeconds) + " s UTC");
            EXPECT_NEAR(Number(Member(m, "zulu_time_sec")), f.zuluSeconds, 0.06) << m;
            EXPECT_EQ(Member(m, "zulu_day"), std::to_string(f.zuluDay)) << m;
            EXPECT_EQ(Member(m, "zulu_month"), std::to_string(f.zuluMonth)) << m;
            if (f.localDay != f.zuluDay) ++localDiffers;
            days.insert(f.zuluMonth * 100 + f.zuluDay);
            ++dates;
        }
        // Each flight crosses midnight UTC, and its local date differs from
        // the UTC one for part of it.
        EXPECT_EQ(days.size(), 2u);
        EXPECT_GT(localDiffers, 0);
        EXPECT_LT(localDiffers, dates);
    }
}

INSTANTIATE_TEST_SUITE_P(XPlane, OperationsFlight, ::testing::Values("12.1.0", "11.40"),
                         [](const ::testing::TestParamInfo<const char*>& p) {
                             std::string name = std::string("v") + p.param;
                             for (char& c : name) {
                                 if (c == '.') c = '_';
                             }
                             return name;
                         });

}  // namespace
