// The real plugin file in the stand-in: start and stop order, the three log
// lines, the tick's interval and its idleness, and a stop that leaves no
// thread or descriptor behind, with clients connected and handshakes half
// sent. The test thread plays the simulator's main thread.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <map>

#include <memory>
#include <string>
#include <vector>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "standin.h"
#include "telemetry/datarefs.h"
#include "server/handshake.h"
#include "support.h"
#include "support/loopback.h"

namespace {

using testsupport::Client;
using testsupport::CountDescriptors;
using testsupport::CountThreads;
using testsupport::ServerFrame;
using testsupport::WaitUntil;

constexpr std::uint16_t kPort = 49100;
constexpr char kStarted[] = "Vantorra: WebSocket server started on ws://localhost:49100\n";
constexpr char kFailed[] = "Vantorra: Failed to start WebSocket server on port 49100\n";
constexpr char kStopped[] = "Vantorra: Plugin stopped\n";
// The default aircraft has no profile: the line after the server's.
constexpr char kNoProfile[] = "Vantorra: no aircraft profile matched; X-Plane's own datarefs\n";
// The touchdown watcher's datarefs that these tests see read.
constexpr char kOnGround[] = "sim/flightmodel/failures/onground_any";
constexpr char kIas[] = "sim/flightmodel/position/indicated_airspeed";
constexpr char kTheta[] = "sim/flightmodel/position/theta";
constexpr char kAgl[] = "sim/flightmodel/position/y_agl";
constexpr char kElevation[] = "sim/flightmodel/position/elevation";
constexpr char kLatitude[] = "sim/flightmodel/position/latitude";
constexpr char kLongitude[] = "sim/flightmodel/position/longitude";
constexpr char kGroundspeed[] = "sim/flightmodel/position/groundspeed";
constexpr char kVelocityEast[] = "sim/flightmodel/position/local_vx";
constexpr char kVelocitySouth[] = "sim/flightmodel/position/local_vz";
constexpr char kTyres[] = "sim/flightmodel2/gear/tire_vertical_deflection_mtr";
constexpr char kPhi[] = "sim/flightmodel/position/phi";
constexpr char kPsi[] = "sim/flightmodel/position/psi";
constexpr char kOverride[] = "sim/operation/override/override_planepath";
constexpr char kReplay[] = "sim/time/is_in_replay";
constexpr char kPaused[] = "sim/time/paused";
constexpr char kClock[] = "sim/time/total_running_time_sec";
constexpr char kSimSpeed[] = "sim/time/sim_speed";
constexpr char kDistance[] = "sim/time/ground_speed_flt";
constexpr char kEngines[] = "sim/flightmodel/engine/ENGN_running";
constexpr char kLoadFactor[] = "sim/flightmodel/forces/g_nrml";
constexpr char kAltimeter[] = "sim/cockpit2/gauges/indicators/altitude_ft_pilot";

// The flight operations' candidate datarefs, in the order the start names
// those it does not find.
const char* const kOperationsPaths[] = {
    "sim/time/zulu_time_sec", "sim/cockpit2/clock_timer/zulu_day", "sim/cockpit2/clock_timer/zulu_month",
    "sim/cockpit2/switches/beacon_on", "sim/cockpit/electrical/beacon_lights_on",
    "sim/cockpit2/switches/landing_lights_switch", "sim/cockpit2/switches/landing_lights_on",
    "sim/cockpit/electrical/landing_lights_on",
    "sim/cockpit2/switches/navigation_lights_on", "sim/cockpit/electrical/nav_lights_on",
    "sim/cockpit2/switches/strobe_lights_on", "sim/cockpit/electrical/strobe_lights_on",
    "sim/cockpit2/switches/taxi_light_on", "sim/cockpit/electrical/taxi_light_on",
    "sim/weather/aircraft/wind_now_direction_degt", "sim/weather/wind_direction_degt",
    "sim/weather/aircraft/wind_now_speed_msc", "sim/weather/wind_speed_kt",
    "sim/weather/aircraft/temperature_ambient_deg_c", "sim/weather/temperature_ambient_c",
    "sim/cockpit2/gauges/actuators/barometer_setting_in_hg_pilot",
    "sim/cockpit2/gauges/indicators/altitude_ft_pilot",
    "sim/cockpit2/autopilot/servos_on", "sim/cockpit2/autopilot/autopilot_on",
    "sim/cockpit2/autopilot/autothrottle_on",
    "sim/cockpit2/radios/actuators/transponder_mode", "sim/cockpit/radios/transponder_mode",
    "sim/flightmodel/failures/over_vne", "sim/flightmodel/failures/over_vfe", "sim/flightmodel/failures/over_vle",
    "sim/cockpit2/annunciators/stall_warning", "sim/flightmodel2/misc/has_crashed", "sim/time/is_in_replay",
    "sim/aircraft/engine/acf_num_engines", "sim/flightmodel2/misc/door_open_ratio",
    "sim/aircraft/overflow/pushback_attached",
    // What the UTC date is made from where the host has none: named because
    // the date is null here, unlike the longitude, which only settles it.
    "sim/cockpit2/clock_timer/current_day", "sim/cockpit2/clock_timer/current_month", "sim/time/local_date_days",
    "sim/time/local_time_sec",
};

// The flight record's paths, in its order.
const char* const kFlightRecordPaths[] = {
    "sim/flightmodel/failures/onground_any", "sim/flightmodel/position/y_agl", "sim/flightmodel/forces/g_nrml",
    "sim/flightmodel/position/indicated_airspeed", "sim/flightmodel/position/groundspeed",
    "sim/flightmodel/position/theta", "sim/flightmodel/position/phi", "sim/flightmodel/position/psi",
    "sim/flightmodel/position/latitude", "sim/flightmodel/position/longitude", "sim/time/zulu_time_sec",
    "sim/time/total_running_time_sec", "sim/time/paused", "sim/time/is_in_replay",
    "sim/operation/override/override_planepath", "sim/cockpit2/gauges/indicators/altitude_ft_pilot",
    "sim/time/sim_speed", "sim/time/ground_speed_flt", "sim/time/ground_speed",
    "sim/flightmodel/weight/m_fuel_total", "sim/flightmodel/weight/m_total", "sim/flightmodel/engine/ENGN_running",
};

class PluginLifecycle : public ::testing::Test {
protected:
    void SetUp() override {
        standin::ResetDatarefs();
        standin::ResetFlightLoops();
        standin::ClearLog();
        standin::PublishXPlane12Datarefs();
        threadsBefore = CountThreads();
        descriptorsBefore = CountDescriptors();
        std::string error;
        ASSERT_TRUE(standin::LoadPlugin(PLUGIN_FILE, &plugin, &error)) << error;
    }

    void TearDown() override {
        if (started) plugin.stop();
        if (plugin.library != nullptr) standin::UnloadPlugin(&plugin);
    }

    int Start() {
        int r = plugin.start(plugin.name, plugin.signature, plugin.description);
        started = true;  // the Part's stop is harmless after a failed start too
        return r;
    }

    void Stop() {
        plugin.stop();
        started = false;
    }

    // The plugin's two callbacks, told apart by their intervals: the tick
    // asks for seconds, the touchdown watcher for every frame.
    static standin::FlightLoopInfo Loop(bool tick) {
        for (const standin::FlightLoopInfo& loop : standin::FlightLoops()) {
            if ((loop.interval > 0.0f) == tick) return loop;
        }
        ADD_FAILURE() << (tick ? "no tick registered" : "no watcher registered");
        return standin::FlightLoopInfo{0.0f, 0, 0.0f};
    }

    // One tick: the host calls the plugin's flight loop when 0.5 s are up.
    // A frame of 0.5 s, the simulator's clock moving with it (the watcher
    // times a landing by that clock).
    void Tick() {
        const long before = Loop(true).calls;
        clock += 0.5f;
        standin::SetFloat("sim/time/total_running_time_sec", clock);
        standin::RunFrame(0.5);
        ASSERT_EQ(Loop(true).calls, before + 1);
        ASSERT_FLOAT_EQ(Loop(true).lastReturn, 0.5f);
    }

    // A client whose handshake is answered and whose socket is registered by
    // the time this returns (the plugin's next tick reaches it).
    std::unique_ptr<Client> Connect() {
        auto c = std::make_unique<Client>(kPort);
        std::string answer = c->Handshake();
        EXPECT_EQ(answer.size(), vantorra::HandshakeResponseSize);
        EXPECT_EQ(answer.rfind("HTTP/1.1 101 Switching Protocols\r\n", 0), 0u);
        // The plugin file names itself and the project's version last, where
        // a client's library keeps the answer's headers.
        const std::string tail = "\r\nServer: VantorraBridge/" VANTORRA_VERSION "\r\n\r\n";
        EXPECT_EQ(answer.substr(answer.size() > tail.size() ? answer.size() - tail.size() : 0), tail);
        return c;
    }

    // Ticks until the client is reached, as it registers a moment after its
    // answer; returns the message text.
    std::string TickUntilReceived(Client& c) {
        ServerFrame frame;
        for (int i = 0; i < 200; ++i) {
            Tick();
            if (testsupport::ReadServerFrame(c, &frame, 20)) break;
        }
        EXPECT_EQ(frame.firstByte, 0x81);
        return frame.payload;
    }

    standin::Plugin plugin;
    float clock = 100.0f;
    bool started = false;
    std::size_t threadsBefore = 0;
    std::size_t descriptorsBefore = 0;
};

TEST_F(PluginLifecycle, StartsStopsAndLogsInTheirOrder) {
    ASSERT_EQ(Start(), 1);
    EXPECT_STREQ(plugin.name, "Vantorra ACARS Bridge");
    EXPECT_STREQ(plugin.signature, "app.vantorra.acars.bridge");
    EXPECT_STREQ(plugin.description, "Serves X-Plane data to Vantorra ACARS via WebSocket on port 49100");
    EXPECT_EQ(standin::LogLines(), (std::vector<std::string>{kStarted, kNoProfile}));
    // The datarefs are bound at start: looked up once each, and typed; the
    // sample's 38, the touchdown watcher's 23 (the multipliers among them)
    // and the flight operations' 30 (12.1.0 has each one's first candidate),
    // the host's build number, for the transponder's meaning, and the flight
    // record's 22. Recognising the aircraft looks for the .acf's path and
    // once for each of the 4 datarefs the shipped profiles' match lines name;
    // none is there, no text fits, so none is looked for again.
    EXPECT_EQ(standin::GetReadCounts().find, 38 + 23 + 30 + 1 + 22 + 1 + 4);
    ASSERT_EQ(standin::FlightLoopCount(), 3);
    EXPECT_EQ(Loop(false).interval, -1.0f) << "the watcher runs on every frame";

    // The tick's first call after 0.5 s, and 0.5 s from each call to the next;
    // the watcher on every frame.
    standin::RunFrame(0.25);
    EXPECT_EQ(Loop(true).calls, 0);
    EXPECT_EQ(Loop(false).calls, 1);
    standin::RunFrame(0.25);
    EXPECT_EQ(Loop(true).calls, 1);
    EXPECT_FLOAT_EQ(Loop(true).lastReturn, 0.5f);
    EXPECT_EQ(Loop(false).calls, 2);
    EXPECT_EQ(Loop(false).lastReturn, -1.0f);

    Stop();
    EXPECT_EQ(standin::FlightLoopCount(), 0);
    EXPECT_EQ(standin::LogLines(), (std::vector<std::string>{kStarted, kNoProfile, kStopped}));
    const long calls = standin::FlightLoopCalls();
    standin::RunFrame(1.0);
    EXPECT_EQ(standin::FlightLoopCalls(), calls);
}

TEST_F(PluginLifecycle, TheIdleTickReadsNothingAndOneClientGetsOneMessagePerTick) {
    ASSERT_EQ(Start(), 1);
    // Without a client only the watcher and the flight record read, and
    // nothing but their own. The watcher high in the air: the ground flag and
    // the height; until it is armed (the first frame) also the three states
    // in which nothing is flown, the clock and where the aircraft is.
    using Reads = std::vector<std::pair<std::string, long>>;
    // The flight record on every frame: the states in which nothing is
    // flown, the clock, the two multipliers, the ground flag, and the engines
    // until one runs (none does here). In the air the load factor, bank,
    // pitch and speed (the altimeter when the speed is a new peak, on the
    // first frame); on the ground the ground speed and the height on the gear.
    auto withRecord = [](Reads watcher, bool inTheAir, bool firstInTheAir) {
        std::map<std::string, long> all(watcher.begin(), watcher.end());
        std::vector<const char*> paths = {kOverride, kReplay, kPaused, kClock, kSimSpeed, kDistance, kOnGround,
                                          kEngines};
        if (inTheAir) {
            for (const char* path : {kLoadFactor, kPhi, kTheta, kIas}) paths.push_back(path);
        } else {
            for (const char* path : {kGroundspeed, kAgl}) paths.push_back(path);
        }
        for (const char* path : paths) all[path] += 4;
        if (firstInTheAir) all[kAltimeter] += 1;
        return Reads(all.begin(), all.end());
    };
    const Reads everyFrame = {{kOnGround, 4}, {kElevation, 4}, {kLatitude, 4}, {kLongitude, 4}, {kAgl, 4},
                              {kOverride, 4}, {kReplay, 4}, {kPaused, 4}, {kClock, 4}};
    standin::SetFloat(kAgl, 1000.0f);
    standin::ResetReadCounts();
    for (int i = 0; i < 4; ++i) Tick();
    EXPECT_EQ(standin::ReadsByPath(),
              withRecord(Reads{{kOnGround, 4}, {kElevation, 1}, {kLatitude, 1}, {kLongitude, 1}, {kAgl, 4},
                               {kOverride, 1}, {kReplay, 1}, {kPaused, 1}, {kClock, 1}},
                         true, true));
    // Low enough for the next frame to be the contact: the attitude and
    // speeds a landing is graded by as well.
    standin::SetFloat(kAgl, 1.0f);
    standin::ResetReadCounts();
    for (int i = 0; i < 4; ++i) Tick();
    Reads low = everyFrame;
    for (const char* path : {kGroundspeed, kVelocityEast, kVelocitySouth, kIas, kPhi, kPsi, kTheta}) {
        low.push_back({path, 4});
    }
    EXPECT_EQ(standin::ReadsByPath(), withRecord(low, true, false));
    // The contact, after it was armed: a landing, whose load factor is read
    // over its second (the frames at 0, 0.5 and 1.0 s), and which is watched
    // until it settles 3 s after the contact (the frames to 3.0 s), the
    // height at which its tyres touch with it, against which a fall of the
    // ground flag would be measured; from then on, on the ground as on the
    // frame before, the ground flag alone (and where the aircraft is every
    // 8th frame).
    standin::SetInt(kOnGround, 1);
    for (int i = 0; i < 4; ++i) Tick();
    standin::ResetReadCounts();
    for (int i = 0; i < 4; ++i) Tick();
    EXPECT_EQ(standin::ReadsByPath(),
              withRecord(Reads{{kOnGround, 4}, {kElevation, 3}, {kLatitude, 3}, {kLongitude, 3}, {kAgl, 2},
                               {kTyres, 2}, {kOverride, 3}, {kReplay, 3}, {kPaused, 3}, {kClock, 3}},
                         false, false));
    standin::ResetReadCounts();
    for (int i = 0; i < 4; ++i) Tick();
    EXPECT_EQ(standin::ReadsByPath(), withRecord(Reads{{kOnGround, 4}}, false, false));

    auto client = Connect();
    std::string first = TickUntilReceived(*client);
    EXPECT_EQ(first.rfind("{\"aircraft_icao\":", 0), 0u);
    EXPECT_EQ(first.back(), '}');

    // From now on exactly one message per tick, each of one sample.
    for (int i = 0; i < 3; ++i) {
        standin::ResetReadCounts();
        Tick();
        // The sample's, the watcher's and the record's, and on every 8th
        // frame on the ground the watcher's look at where the aircraft is.
        const long reads = standin::GetReadCounts().total();
        EXPECT_TRUE(reads == 38 + 1 + 10 || reads == 38 + 1 + 10 + 3) << reads;
        ServerFrame frame;
        ASSERT_TRUE(testsupport::ReadServerFrame(*client, &frame, 2000));
        EXPECT_EQ(frame.firstByte, 0x81);
    }
    EXPECT_TRUE(client->Silent(100));

    // Once the client has gone, ticks are idle again.
    client.reset();
    EXPECT_TRUE(WaitUntil([&] {
        standin::ResetReadCounts();
        Tick();
        return standin::GetReadCounts().total() == 1 + 10;
    }));
}

TEST_F(PluginLifecycle, ATakenPortFailsTheStartWithTheFailureLineAndNoTick) {
    // Another program holds the port. SO_REUSEADDR lets the holder bind past
    // earlier tests' connections in TIME_WAIT; the plugin's own bind, with the
    // same option, still fails against a listener.
    int holder = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    int one = 1;
    ::setsockopt(holder, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    const sockaddr_in a = testkit::LoopbackAddress(kPort);
    ASSERT_EQ(::bind(holder, reinterpret_cast<const sockaddr*>(&a), sizeof a), 0) << "port 49100 in use";
    ASSERT_EQ(::listen(holder, 1), 0);
    EXPECT_EQ(Start(), 0);
    EXPECT_STREQ(plugin.name, "Vantorra ACARS Bridge");
    // The failure line as ever, then why, for a pilot to act on.
    const std::string reason = "Vantorra: port 49100: address already in use\n";
    EXPECT_EQ(standin::LogLines(), (std::vector<std::string>{kFailed, reason}));
    EXPECT_EQ(standin::FlightLoopCount(), 0);
    Stop();
    EXPECT_EQ(standin::LogLines(), (std::vector<std::string>{kFailed, reason, kStopped}));
    ::close(holder);
}

// A dataref the host does not publish (an older X-Plane, a renamed path)
// leaves its member at 0; the log says which, one line each, at start.
TEST_F(PluginLifecycle, EachMissingDatarefIsLoggedAtStart) {
    standin::ResetDatarefs();
    const int missing[] = {3, 20};
    std::vector<std::string> expected;
    for (int i = 0; i < vantorra::kDatarefCount; ++i) {
        if (i == missing[0] || i == missing[1]) {
            expected.push_back(std::string("Vantorra: dataref not found: ") + vantorra::kDatarefRows[i].path + "\n");
        } else {
            standin::Publish(vantorra::kDatarefRows[i].path, xplmType_Float);
        }
    }
    // The touchdown watcher's own, which no member of the table reads, are
    // named too; one the table reads (sim/time/paused) only once.
    for (const char* path : {"sim/flightmodel/forces/g_nrml", "sim/flightmodel/position/local_vx",
                             "sim/flightmodel/position/local_vz",
                             "sim/flightmodel2/gear/tire_vertical_deflection_mtr", "sim/time/zulu_time_sec",
                             "sim/time/total_running_time_sec", "sim/time/is_in_replay",
                             "sim/flightmodel2/misc/has_crashed"}) {
        expected.push_back(std::string("Vantorra: dataref not found: ") + path + "\n");
    }
    // And every candidate of each flight-operations member, none published
    // here, each path once however many of them read it.
    for (const char* path : kOperationsPaths) {
        const std::string line = std::string("Vantorra: dataref not found: ") + path + "\n";
        if (std::find(expected.begin(), expected.end(), line) == expected.end()) expected.push_back(line);
    }
    // Then the flight record's that none of those named (the table's are
    // published here).
    for (const char* path : kFlightRecordPaths) {
        bool inTable = false;
        for (int i = 0; i < vantorra::kDatarefCount; ++i) {
            inTable = inTable || (std::string(vantorra::kDatarefRows[i].path) == path && i != missing[0] && i != missing[1]);
        }
        const std::string line = std::string("Vantorra: dataref not found: ") + path + "\n";
        if (!inTable && std::find(expected.begin(), expected.end(), line) == expected.end()) expected.push_back(line);
    }
    expected.push_back(kStarted);
    expected.push_back(kNoProfile);
    ASSERT_EQ(Start(), 1);
    EXPECT_EQ(standin::LogLines(), expected);
}

TEST_F(PluginLifecycle, DisableAndEnableKeepClientsConnectedAndMessagesIgnored) {
    ASSERT_EQ(Start(), 1);
    auto client = Connect();
    TickUntilReceived(*client);

    plugin.disable();
    int payload = 7;
    for (int message = 0; message < 0x100000; message += 0x1111) {
        plugin.receiveMessage(0, message, &payload);
    }
    ServerFrame frame;
    Tick();
    ASSERT_TRUE(testsupport::ReadServerFrame(*client, &frame, 2000));
    EXPECT_EQ(plugin.enable(), 1);
    Tick();
    ASSERT_TRUE(testsupport::ReadServerFrame(*client, &frame, 2000));
    EXPECT_EQ(frame.firstByte, 0x81);
    EXPECT_EQ(standin::LogLines(), (std::vector<std::string>{kStarted, kNoProfile}));
}

TEST_F(PluginLifecycle, StopAndUnloadLeaveNothingWithClientsAndHalfSentHandshakes) {
    ASSERT_EQ(Start(), 1);
    std::vector<std::unique_ptr<Client>> clients;
    for (int i = 0; i < 5; ++i) clients.push_back(Connect());
    TickUntilReceived(*clients.back());
    std::vector<std::unique_ptr<Client>> halfway;
    for (int i = 0; i < 3; ++i) {
        halfway.push_back(std::make_unique<Client>(kPort));
        halfway.back()->Send("GET / HTTP/1.1\r\nHost: 127.0.0.1:49100\r\nSec-WebSocket-Key: dGhl");
    }
    // One connection that has sent nothing at all.
    halfway.push_back(std::make_unique<Client>(kPort));

    Stop();
    standin::UnloadPlugin(&plugin);

    // Every connection was ended by the server, the half-sent ones unanswered.
    for (auto& c : clients) {
        std::string rest;
        EXPECT_TRUE(c->ReadToEnd(&rest));
    }
    for (auto& c : halfway) {
        std::string rest;
        EXPECT_TRUE(c->ReadToEnd(&rest));
        EXPECT_EQ(rest, "");
    }
    clients.clear();
    halfway.clear();
    // Joined threads leave /proc/self/task a moment after their joiner wakes.
    EXPECT_TRUE(WaitUntil([&] { return CountThreads() == threadsBefore; }))
        << CountThreads() << " threads, " << threadsBefore << " before";
    EXPECT_EQ(CountDescriptors(), descriptorsBefore);
    EXPECT_EQ(standin::LogLines().back(), kStopped);
}

// The airport files through the real plugin file: the host is asked for its
// folder in native paths on its own thread, the reader's fault line comes
// out on the host's thread at a tick, and the stop joins the reader, also in
// the middle of a big file.
TEST_F(PluginLifecycle, TheAirportFilesAreReadOffTheHostsThreadAndTheStopEndsTheReader) {
    char name[] = "/tmp/vantorra-lifecycle-XXXXXX";
    ASSERT_NE(mkdtemp(name), nullptr);
    const std::string folder = std::string(name) + "/";
    const std::string dir = folder + "Global Scenery/Global Airports/Earth nav data/";
    ASSERT_EQ(std::system(("mkdir -p '" + dir + "'").c_str()), 0);
    {
        std::FILE* f = std::fopen((dir + "apt.dat").c_str(), "wb");
        ASSERT_NE(f, nullptr);
        std::fputs("I\n1200 Version\n\n1 13 0 0 KSFO x\n100 wide 1 0 0.25 1 2 1 10L 37.62874200 -122.39341000 0 0 3 0 0 0 "
                   "28R 37.61353800 -122.35716000 91.44 0 3 0 0 0\n99\n", f);
        std::fclose(f);
    }
    standin::SetSystemPath(folder);
    standin::ClearFeatureCalls();
    ASSERT_EQ(Start(), 1);
    EXPECT_EQ(standin::FeatureCalls(), (std::vector<std::pair<std::string, int>>{{"XPLM_USE_NATIVE_PATHS", 1}}));
    const std::string fault = "Vantorra: airports: " + dir + "apt.dat: line 5: runway width not a number\n";
    auto logged = [&] {
        const std::vector<std::string> log = standin::LogLines();
        return std::count(log.begin(), log.end(), fault);
    };
    EXPECT_TRUE(WaitUntil([&] {
        Tick();
        return logged() > 0;
    }, 60000));
    for (int i = 0; i < 4; ++i) Tick();
    EXPECT_EQ(logged(), 1) << "written once";
    Stop();
    EXPECT_EQ(standin::LogLines().back(), kStopped);
    EXPECT_EQ(logged(), 1);

    // A big file, and a stop at once: the reader is joined, whatever it was reading.
    {
        std::FILE* f = std::fopen((dir + "apt.dat").c_str(), "wb");
        ASSERT_NE(f, nullptr);
        std::fputs("I\n1200 Version\n", f);
        const std::string row = "1 100 0 0 XBIG x\n1302 city Somewhere\n111 10.0000100 20.0000100\n";
        for (int i = 0; i < 400000; ++i) std::fputs(row.c_str(), f);
        std::fputs("99\n", f);
        std::fclose(f);
    }
    ASSERT_EQ(Start(), 1);
    Stop();
    EXPECT_TRUE(WaitUntil([&] { return CountThreads() == threadsBefore; }))
        << CountThreads() << " threads, " << threadsBefore << " before";
    standin::SetSystemPath("");
    ASSERT_EQ(std::system(("rm -rf '" + folder + "'").c_str()), 0);
}

TEST_F(PluginLifecycle, ReloadServesAgainAtOnce) {
    for (int cycle = 0; cycle < 3; ++cycle) {
        ASSERT_EQ(Start(), 1) << "cycle " << cycle;
        auto client = Connect();
        TickUntilReceived(*client);
        Stop();
        std::string rest;
        EXPECT_TRUE(client->ReadToEnd(&rest));
        standin::UnloadPlugin(&plugin);
        std::string error;
        ASSERT_TRUE(standin::LoadPlugin(PLUGIN_FILE, &plugin, &error)) << error;
    }
}

}  // namespace
