// The real plugin file in the stand-in with a classic and an extended client
// connected at once: each gets its own variant of every tick's message, the
// classic one byte for byte as before (the known 843-byte message, and with
// hostile texts), the extended one the same bytes, then the touchdown and the
// flight operations.
#include <gtest/gtest.h>

#include <cmath>

#include <memory>
#include <string>
#include <vector>

#include "standin.h"
#include "server/handshake.h"
#include "support.h"
#include "support/demo_sample.h"

namespace {

using testsupport::Client;
using testsupport::ServerFrame;

constexpr std::uint16_t kPort = 49100;

// The datarefs of the known message, as X-Plane 12 publishes them: the values
// the sampling turns into the 843 bytes.
void ShowTheKnownMessage() {
    using namespace standin;
    SetBytes("sim/aircraft/view/acf_ICAO", "B738");
    SetBytes("sim/aircraft/view/acf_tailnum", "D-ADEM");
    SetBytes("sim/aircraft/view/acf_descrip", "Demo 737 \"Classic\"");
    SetBytes("sim/aircraft/view/acf_author", "Demo Works");
    SetBytes("sim/aircraft/view/acf_livery_path", "Liveries\\Demo Blue\\");
    SetDouble("sim/flightmodel/position/latitude", 47.4621);
    SetDouble("sim/flightmodel/position/longitude", 8.5342);
    SetDouble("sim/flightmodel/position/elevation", 5280.3 / 3.28084);
    SetFloat("sim/flightmodel/position/y_agl", static_cast<float>(3892.7 / 3.28084));
    SetFloat("sim/flightmodel/position/psi", 282.4f);
    SetFloat("sim/flightmodel/position/hpath", 279.8f);
    // The velocity over the ground along a track of 279.8 (x east, z south).
    SetFloat("sim/flightmodel/position/local_vx", static_cast<float>(201.36 / 1.94384 * std::sin(279.8 * M_PI / 180.0)));
    SetFloat("sim/flightmodel/position/local_vz", static_cast<float>(-201.36 / 1.94384 * std::cos(279.8 * M_PI / 180.0)));
    SetFloat("sim/flightmodel/position/indicated_airspeed", 180.2f);
    SetFloat("sim/flightmodel/position/true_airspeed", static_cast<float>(196.9 / 1.94384));
    SetFloat("sim/flightmodel/position/groundspeed", static_cast<float>(201.36 / 1.94384));
    SetFloat("sim/flightmodel/misc/machno", 0.3021f);
    SetFloat("sim/flightmodel/position/vh_ind_fpm", 1250.0f);
    SetFloat("sim/flightmodel/position/theta", 7.5f);
    SetFloat("sim/flightmodel/position/phi", -3.14f);
    SetInt("sim/flightmodel/failures/onground_any", 0);
    SetIntArray("sim/flightmodel/engine/ENGN_running", {1, 1});
    SetInt("sim/time/paused", 0);
    SetInt("sim/time/sim_speed", 1);
    SetFloatArray("sim/flightmodel2/gear/deploy_ratio", {0.0f, 0.0f, 0.0f});
    SetFloat("sim/flightmodel2/controls/flap_handle_deploy_ratio", 0.05f);
    SetFloat("sim/flightmodel2/controls/speedbrake_ratio", 0.0f);
    SetFloat("sim/flightmodel/controls/parkbrake", 0.0f);
    SetFloatArray("sim/flightmodel2/engines/N1_percent", {88.25f, 88.25f});
    SetFloatArray("sim/cockpit2/engine/indicators/fuel_flow_kg_sec",
                  {static_cast<float>(2405.5 / 7200.0), static_cast<float>(2405.5 / 7200.0)});
    SetFloat("sim/flightmodel/weight/m_total", 68250.0f);
    SetFloat("sim/flightmodel/weight/m_fuel_total", 9800.0f);
    SetFloat("sim/flightmodel/weight/m_fixed", 14350.0f);
    SetFloatArray("sim/cockpit2/engine/actuators/throttle_jet_rev_ratio", {0.9f, 0.9f});
    SetInt("sim/cockpit2/radios/actuators/com1_frequency_hz_833", 118100);
    SetInt("sim/cockpit2/radios/actuators/com1_standby_frequency_hz_833", 121800);
    SetInt("sim/cockpit2/radios/actuators/com2_frequency_hz_833", 121500);
    SetInt("sim/cockpit2/radios/actuators/com2_standby_frequency_hz_833", 122800);
    SetInt("sim/cockpit/radios/transponder_code", 4721);
    SetIntArray("sim/operation/override/override_planepath", {0});
    SetFloat("sim/flightmodel/forces/g_nrml", 1.0f);
}

const std::string kKnown(testkit::kDemoMessage, testkit::kDemoMessageBytes);
const std::string kNoTouchdown =
    R"(,"touchdown_count":0,"touchdown_fpm":null,"touchdown_g":null,"touchdown_ias_kts":null,"touchdown_gs_kts":null,)"
    R"("touchdown_pitch_deg":null,"touchdown_roll_deg":null,"touchdown_crab_deg":null,"touchdown_heading":null,)"
    R"("touchdown_lat":null,"touchdown_lon":null,"touchdown_bounces":null,"touchdown_zulu_sec":null,"touchdown_settled":null})";

// The flight operations after the touchdown, as 12.1.0's datarefs read
// before anything sets them.
const std::string kOperations =
    R"(,"zulu_time_sec":0.0,"zulu_day":0,"zulu_month":0,"beacon_light":false,"landing_lights":false,)"
    R"("nav_lights":false,"strobe_lights":false,"taxi_light":false,"wind_dir_deg":0,"wind_speed_kts":0.0,)"
    R"("oat_c":0.0,"altimeter_inhg":0.00,"indicated_alt_ft":0,"autopilot_on":false,"autothrottle_on":false,)"
    R"("transponder_mode":"off","overspeed":false,"stall_warning":false,"crashed":false,"in_replay":false,)"
    R"("engine_count":0,"doors_open":false,"pushback":false})";

// The flight record after the operations, the known message having been
// shown in the air since the start (its clock standing still): no take-off,
// the peaks its frames show.
const std::string kRecordInTheAir =
    R"(,"takeoff_zulu_sec":null,"takeoff_ias_kts":null,"takeoff_pitch_deg":null,"takeoff_roll_deg":null,)"
    R"("takeoff_heading":null,"takeoff_lat":null,"takeoff_lon":null,"takeoff_weight_kg":null,"takeoff_fuel_kg":null,)"
    R"("max_g":1.00,"min_g":1.00,"max_bank_deg":3.1,"max_pitch_deg":7.5,"min_pitch_deg":7.5,"max_ias_kts":180.2,)"
    R"("max_ias_below_10000_kts":180.2,"max_taxi_gs_kts":null,"max_time_compression":1.0,"time_compressed_sec":0,)"
    R"("paused_sec":0,"repositions":0,"fuel_added_kg":0,"airborne_sec":0,"flight_start_zulu_sec":0.0})";

// The extended text of the known message with this touchdown part.
std::string Extended(const std::string& classic, const std::string& touchdown,
                     const std::string& record = kRecordInTheAir) {
    // The aircraft's profile: the default aircraft has none. Then the
    // runways, null: this stand-in has no X-Plane folder. Then the plugin's
    // version, the project's, last.
    return classic.substr(0, classic.size() - 1) + touchdown.substr(0, touchdown.size() - 1) +
           kOperations.substr(0, kOperations.size() - 1) + record.substr(0, record.size() - 1) +
           R"(,"aircraft_profile":null)"
           R"(,"touchdown_airport":null,"touchdown_runway":null,"touchdown_distance_m":null,)"
           R"("touchdown_centerline_m":null,"touchdown_runway_remaining_m":null,)"
           R"("takeoff_airport":null,"takeoff_runway":null,"plugin_version":")" VANTORRA_VERSION R"("})";
}

class ExtendedStream : public ::testing::Test {
protected:
    void SetUp() override {
        standin::ResetDatarefs();
        standin::ResetFlightLoops();
        standin::ClearLog();
        standin::PublishXPlane12Datarefs();
        ShowTheKnownMessage();
        std::string error;
        ASSERT_TRUE(standin::LoadPlugin(PLUGIN_FILE, &plugin, &error)) << error;
        ASSERT_EQ(plugin.start(plugin.name, plugin.signature, plugin.description), 1);
    }
    void TearDown() override {
        plugin.stop();
        standin::UnloadPlugin(&plugin);
    }

    // A client that asks for the request target, registered by the time the
    // first tick's message reaches it.
    std::unique_ptr<Client> Connect(const std::string& target) {
        auto c = std::make_unique<Client>(kPort);
        c->Send("GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1:49100\r\nUpgrade: websocket\r\n"
                "Connection: Upgrade\r\nSec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n"
                "Sec-WebSocket-Version: 13\r\n\r\n");
        const std::string answer = c->Receive(vantorra::HandshakeResponseSize);
        EXPECT_EQ(answer.rfind("HTTP/1.1 101 Switching Protocols\r\n", 0), 0u) << target << ": " << answer;
        return c;
    }

    // Frames until every client has its message of one tick; their texts.
    std::vector<std::string> OneTick(const std::vector<Client*>& clients) {
        std::vector<std::string> texts;
        standin::RunFrame(0.5);
        for (Client* c : clients) {
            ServerFrame frame;
            EXPECT_TRUE(testsupport::ReadServerFrame(*c, &frame, 2000));
            EXPECT_EQ(frame.firstByte, 0x81);
            texts.push_back(frame.payload);
        }
        return texts;
    }

    // Ticks until a client registered a moment after its answer is reached.
    void TickUntilAllReceive(const std::vector<Client*>& clients) {
        for (int i = 0; i < 200; ++i) {
            standin::RunFrame(0.5);
            bool all = true;
            for (Client* c : clients) {
                ServerFrame frame;
                all = testsupport::ReadServerFrame(*c, &frame, 20) && all;
            }
            if (all) return;
        }
        FAIL() << "not every client received a message";
    }

    standin::Plugin plugin;
};

TEST_F(ExtendedStream, EachClientGetsItsOwnVariantAndTheClassicBytesDoNotChange) {
    // /extended with or without a query; every other target is classic.
    auto classic = Connect("/");
    auto extended = Connect("/extended");
    auto query = Connect("/extended?client=acars&v=2");
    auto other = Connect("/extendedx");
    auto chat = Connect("/chat?extended");
    const std::vector<Client*> all{classic.get(), extended.get(), query.get(), other.get(), chat.get()};
    TickUntilAllReceive(all);
    // Drained: from here on one message per client per tick.
    std::vector<std::string> texts = OneTick(all);
    ASSERT_EQ(texts[0].size(), testkit::kDemoMessageBytes);
    EXPECT_EQ(texts[0], kKnown);
    EXPECT_EQ(texts[1], Extended(kKnown, kNoTouchdown));
    EXPECT_EQ(texts[2], texts[1]);
    EXPECT_EQ(texts[3], kKnown);
    EXPECT_EQ(texts[4], kKnown);

    // A landing on the frames between two ticks (the known message is high
    // in the air, which arms the watcher): the last frames sink a metre a
    // second onto the ground. The extended clients see it, the classic ones
    // see nothing of it.
    standin::SetFloat("sim/flightmodel/position/indicated_airspeed", 141.2f);
    standin::SetFloat("sim/flightmodel/position/theta", 3.75f);
    for (int i = 0; i <= 5; ++i) {
        standin::SetFloat("sim/time/total_running_time_sec", 100.0f + 0.0625f * static_cast<float>(i));
        standin::SetFloat("sim/flightmodel/position/y_agl", 0.3125f - 0.0625f * static_cast<float>(i));
        if (i == 5) {
            standin::SetInt("sim/flightmodel/failures/onground_any", 1);
            standin::SetFloat("sim/flightmodel/forces/g_nrml", 1.42f);
        }
        standin::RunFrame(0.0625);
    }
    standin::SetFloat("sim/flightmodel/forces/g_nrml", 1.0f);
    standin::RunFrame(0.01);
    // The known message again, for the classic bytes: high in the air, a
    // touch-and-go's climb, which settles the landing.
    ShowTheKnownMessage();
    texts = OneTick(all);
    const std::string touchdown =
        R"(,"touchdown_count":1,"touchdown_fpm":-196.9,"touchdown_g":1.42,"touchdown_ias_kts":141.2,"touchdown_gs_kts":201.4,)"
        R"("touchdown_pitch_deg":3.75,"touchdown_roll_deg":-3.14,"touchdown_crab_deg":2.60,"touchdown_heading":282.40,)"
        R"("touchdown_lat":47.462100,"touchdown_lon":8.534200,"touchdown_bounces":0,"touchdown_zulu_sec":0.0,"touchdown_settled":true})";
    // The climb from a ground run at 201 kt is the flight's take-off, at
    // the known message's values; the clock's step of 100 s to the approach
    // was flown.
    const std::string record =
        R"(,"takeoff_zulu_sec":0.0,"takeoff_ias_kts":180.2,"takeoff_pitch_deg":7.50,"takeoff_roll_deg":-3.14,)"
        R"("takeoff_heading":282.40,"takeoff_lat":47.462100,"takeoff_lon":8.534200,"takeoff_weight_kg":68250,)"
        R"("takeoff_fuel_kg":9800,"max_g":1.00,"min_g":1.00,"max_bank_deg":3.1,"max_pitch_deg":7.5,"min_pitch_deg":3.8,)"
        R"("max_ias_kts":180.2,"max_ias_below_10000_kts":180.2,"max_taxi_gs_kts":null,"max_time_compression":1.0,)"
        R"("time_compressed_sec":0,"paused_sec":0,"repositions":0,"fuel_added_kg":0,"airborne_sec":100,)"
        R"("flight_start_zulu_sec":0.0})";
    EXPECT_EQ(texts[0], kKnown);
    EXPECT_EQ(texts[1], Extended(kKnown, touchdown, record));
    EXPECT_EQ(texts[2], texts[1]);
    EXPECT_EQ(texts[3], kKnown);
}

TEST_F(ExtendedStream, HostileTextsComeOutOfBothVariantsAsTheClassicStreamWritesThem) {
    const std::string title = R"("aircraft_title":"Demo 737 \"Classic\"")";
    const std::size_t at = kKnown.find(title);
    ASSERT_NE(at, std::string::npos);
    const struct {
        const char* bytes;
        const char* written;
    } cases[] = {
        {"Z\xC3\xBCrich \"B\" \\ end", R"(Z)" "\xC3\xBC" R"(rich \"B\" \\ end)"},
        {"\x01\t\x1f\x7f", R"(\u0001\u0009\u001f)" "\x7f"},
        {"bad \xFF\xC3 end", "bad \xEF\xBF\xBD\xEF\xBF\xBD end"},
        {"line\r\nfeed", R"(line\r\nfeed)"},
        {"</script><b>&amp;", "</script><b>&amp;"},
    };
    auto classic = Connect("/");
    auto extended = Connect("/extended");
    TickUntilAllReceive({classic.get(), extended.get()});
    for (const auto& c : cases) {
        SCOPED_TRACE(c.written);
        standin::SetBytes("sim/aircraft/view/acf_descrip", c.bytes);
        const std::vector<std::string> texts = OneTick({classic.get(), extended.get()});
        std::string expected = kKnown;
        expected.replace(at, title.size(), std::string(R"("aircraft_title":")") + c.written + "\"");
        EXPECT_EQ(texts[0], expected);
        EXPECT_EQ(texts[1], Extended(expected, kNoTouchdown));
    }
}

}  // namespace
