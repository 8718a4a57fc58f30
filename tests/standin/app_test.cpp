// The parts of the simhost program that stand alone: control lines and their
// escapes, the command line, and counting the plugin's clients.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "control.h"
#include "options.h"
#include "platform.h"

namespace {

using simhost::ControlCommand;

TEST(ControlTest, EscapesGiveTheBytesTheyName) {
    struct Case {
        std::string text, bytes;
    };
    const Case cases[] = {
        {"plain text", "plain text"},
        {"a\\nb\\rc\\td", "a\nb\rc\td"},
        {"back\\\\slash", "back\\slash"},
        {"\\x00\\x7f\\xFF\\xc3\\x28", std::string("\0\x7f\xff\xc3\x28", 5)},  // a zero byte, bad UTF-8
        {"\\x41\\x42C", "ABC"},
        {"", ""},
    };
    for (const Case& c : cases) {
        std::string bytes, error;
        EXPECT_TRUE(simhost::Unescape(c.text, &bytes, &error)) << c.text << ": " << error;
        EXPECT_EQ(bytes, c.bytes) << c.text;
    }
    for (const char* bad : {"\\", "ends in \\", "\\q", "\\x4", "\\x4g", "\\xg4", "\\0"}) {
        std::string bytes, error;
        EXPECT_FALSE(simhost::Unescape(bad, &bytes, &error)) << bad;
        EXPECT_FALSE(error.empty());
    }
}

TEST(ControlTest, LinesAreSetUnsetOrQuit) {
    ControlCommand c;
    std::string error;
    ASSERT_TRUE(simhost::ParseControlLine("set sim/aircraft/view/acf_tailnum HB JV\\x41", &c, &error)) << error;
    EXPECT_EQ(c.kind, ControlCommand::Set);
    EXPECT_EQ(c.path, "sim/aircraft/view/acf_tailnum");
    EXPECT_EQ(c.value, "HB JVA");  // the rest of the line, spaces and all
    ASSERT_TRUE(simhost::ParseControlLine("set sim/time/paused ", &c, &error));
    EXPECT_EQ(c.value, "");
    ASSERT_TRUE(simhost::ParseControlLine("unset sim/time/paused", &c, &error));
    EXPECT_EQ(c.kind, ControlCommand::Unset);
    EXPECT_EQ(c.path, "sim/time/paused");
    ASSERT_TRUE(simhost::ParseControlLine("quit", &c, &error));
    EXPECT_EQ(c.kind, ControlCommand::Quit);
    ASSERT_TRUE(simhost::ParseControlLine("bounce", &c, &error));
    EXPECT_EQ(c.kind, ControlCommand::Bounce);
    EXPECT_EQ(c.fpm, 0.0f);
    ASSERT_TRUE(simhost::ParseControlLine("bounce -95.5", &c, &error));
    EXPECT_EQ(c.fpm, -95.5f);

    ASSERT_TRUE(simhost::ParseControlLine("bounce 90 0.25", &c, &error)) << error;
    EXPECT_EQ(c.fpm, 90.0f);
    EXPECT_EQ(c.seconds, 0.25);
    ASSERT_TRUE(simhost::ParseControlLine("chatter", &c, &error)) << error;
    EXPECT_EQ(c.kind, ControlCommand::Chatter);
    EXPECT_EQ(c.count, 12);
    ASSERT_TRUE(simhost::ParseControlLine("chatter 3", &c, &error)) << error;
    EXPECT_EQ(c.count, 3);

    // The cases a landing must survive, each one line.
    const struct {
        const char* line;
        ControlCommand::Kind kind;
        double seconds, time;
    } cases[] = {
        {"lift 0.1", ControlCommand::Lift, 0.1, 0.0},      {"pause 2", ControlCommand::Pause, 2.0, 0.0},
        {"replay 8.5", ControlCommand::Replay, 8.5, 0.0},  {"jump 3300", ControlCommand::Jump, 0.0, 3300.0},
        {"jump 00:53:20", ControlCommand::Jump, 0.0, 3200.0}, {"newflight", ControlCommand::NewFlight, 0.0, 0.0},
        {"newflight 3150.5", ControlCommand::NewFlight, 0.0, 3150.5}, {"crash", ControlCommand::Crash, 0.0, 0.0},
    };
    for (const auto& k : cases) {
        c = ControlCommand();
        ASSERT_TRUE(simhost::ParseControlLine(k.line, &c, &error)) << k.line << ": " << error;
        EXPECT_EQ(c.kind, k.kind) << k.line;
        EXPECT_EQ(c.seconds, k.seconds) << k.line;
        EXPECT_EQ(c.time, k.time) << k.line;
    }

    for (const char* bad : {"set sim/time/paused", "set", "set  1", "unset", "unset a b", "quit now", "QUIT",
                            "frobnicate x", "set a \\q", "bounce 0", "bounce -3000", "bounce fast",
                            "bounce 100 fpm", "bounce nan", "bounce 100 0", "bounce 100 9", "lift", "lift -1",
                            "pause", "pause 1 s", "replay 0", "jump", "jump soon", "jump 1:2", "newflight x",
                            "crash now", "chatter 0", "chatter 101", "chatter 2.5", "chatter many"}) {
        EXPECT_FALSE(simhost::ParseControlLine(bad, &c, &error)) << bad;
    }
}

TEST(ControlTest, TheFlightRecordsCasesAreOneLineEach) {
    const struct {
        const char* line;
        ControlCommand::Kind kind;
        double amount, seconds;
        int sim, ground;
    } cases[] = {
        {"bank 40 0.3", ControlCommand::Bank, 40.0, 0.3, 1, 1},
        {"bank -33.5 0.2", ControlCommand::Bank, -33.5, 0.2, 1, 1},
        {"pull 2.2 0.3", ControlCommand::Pull, 2.2, 0.3, 1, 1},
        {"pull -0.5 1", ControlCommand::Pull, -0.5, 1.0, 1, 1},
        {"taxi 35 4", ControlCommand::Taxi, 35.0, 4.0, 1, 1},
        {"compress 2 4 20", ControlCommand::Compress, 0.0, 20.0, 2, 4},
        {"compress 1 16 0.5", ControlCommand::Compress, 0.0, 0.5, 1, 16},
        {"refuel 2000", ControlCommand::Refuel, 2000.0, 0.0, 1, 1},
        {"transfer 300.5", ControlCommand::Transfer, 300.5, 0.0, 1, 1},
        {"reject 60", ControlCommand::Reject, 60.0, 0.0, 1, 1},
        {"turnaround", ControlCommand::Turnaround, 0.0, 0.0, 1, 1},
        {"truth", ControlCommand::Truth, 0.0, 0.0, 1, 1},
    };
    std::string error;
    for (const auto& k : cases) {
        ControlCommand c;
        ASSERT_TRUE(simhost::ParseControlLine(k.line, &c, &error)) << k.line << ": " << error;
        EXPECT_EQ(c.kind, k.kind) << k.line;
        EXPECT_EQ(c.amount, k.amount) << k.line;
        EXPECT_EQ(c.seconds, k.seconds) << k.line;
        EXPECT_EQ(c.simSpeed, k.sim) << k.line;
        EXPECT_EQ(c.groundSpeed, k.ground) << k.line;
    }
    // Out of range, missing or extra parts, and multipliers the int dataref
    // could not hold.
    for (const char* bad : {"bank 40", "bank 95 1", "bank 40 0", "bank 40 1 2", "pull 6 1", "pull 2", "taxi 35",
                            "taxi 0.5 4", "taxi 35 0", "compress 2 4", "compress 2.5 1 10", "compress 1 1.5 10",
                            "compress 0 4 10", "compress 2 17 10", "compress 2 4 0", "refuel", "refuel 0",
                            "refuel 2000 10", "refuel lots", "transfer -5", "reject", "reject 30", "reject 60 now",
                            "turnaround now", "truth please"}) {
        ControlCommand c;
        EXPECT_FALSE(simhost::ParseControlLine(bad, &c, &error)) << bad;
        EXPECT_FALSE(error.empty()) << bad;
    }
}

TEST(ControlTest, HelpNamesEveryControlCommand) {
    for (const char* verb : {"set PATH VALUE", "unset PATH", "bounce [FPM [S]]", "chatter [N]", "lift S", "pause S",
                             "replay S",
                             "jump TIME", "newflight [TIME]", "crash", "bank DEG S", "pull G S", "taxi KTS S",
                             "refuel KG", "transfer KG", "reject KTS", "turnaround", "truth", "quit"}) {
        EXPECT_NE(std::string(simhost::kUsage).find(std::string("  ") + verb + " "), std::string::npos) << verb;
    }
}

std::vector<const char*> Args(std::initializer_list<const char*> rest) {
    std::vector<const char*> args{"simhost"};
    args.insert(args.end(), rest);
    return args;
}

TEST(OptionsTest, TakesEveryOptionInBothForms) {
    simhost::Options o;
    std::string error;
    const auto args = Args({"--plugin", "/p.xpl", "--time-factor=20", "--duration", "2.5", "--loop", "--fps", "30",
                            "--set", "a/b=c=d", "--set=e/f=", "--control", "--frames=100", "--quiet", "--start-at",
                            "1500", "--xplane", "11", "--runway-slope=-1.5", "--utc-start", "12-31T23:30",
                            "--utc-offset=-9.5", "--arrival-runway", "358",
                            "--crosswind=-12.5", "--no-flare", "--pause-at-contact", "0.5"});
    ASSERT_TRUE(simhost::ParseOptions(static_cast<int>(args.size()), args.data(), &o, &error)) << error;
    EXPECT_EQ(o.runwaySlope, -1.5);
    EXPECT_EQ(o.utcMonth, 12);
    EXPECT_EQ(o.utcDay, 31);
    EXPECT_EQ(o.utcStart, 23 * 3600.0 + 30 * 60.0);
    EXPECT_EQ(o.utcOffset, -9.5 * 3600.0);
    EXPECT_TRUE(o.clockGiven);
    EXPECT_EQ(o.arrivalRunway, 358.0);
    EXPECT_EQ(o.crosswind, -12.5);
    EXPECT_TRUE(o.noFlare);
    EXPECT_EQ(o.pauseAtContact, 0.5);
    simhost::Options held;
    const auto late = Args({"--late-flare"});
    ASSERT_TRUE(simhost::ParseOptions(static_cast<int>(late.size()), late.data(), &held, &error)) << error;
    EXPECT_TRUE(held.lateFlare && !held.noFlare);
    EXPECT_EQ(o.plugin, "/p.xpl");
    EXPECT_EQ(o.timeFactor, 20.0);
    EXPECT_EQ(o.duration, 2.5);
    EXPECT_TRUE(o.loop && o.control && o.quiet);
    EXPECT_EQ(o.fps, 30.0);
    EXPECT_EQ(o.frames, 100);
    EXPECT_EQ(o.startAt, 1500.0);
    EXPECT_EQ(o.xplane, "11.40");
    ASSERT_EQ(o.sets.size(), 2u);
    EXPECT_EQ(o.sets[0], std::make_pair(std::string("a/b"), std::string("c=d")));
    EXPECT_EQ(o.sets[1], std::make_pair(std::string("e/f"), std::string("")));

    const auto none = Args({});
    ASSERT_TRUE(simhost::ParseOptions(static_cast<int>(none.size()), none.data(), &o, &error));
    EXPECT_EQ(o.timeFactor, 1.0);
    EXPECT_EQ(o.fps, 60.0);
    EXPECT_EQ(o.duration, 0.0);
    EXPECT_TRUE(o.plugin.empty() && !o.loop && !o.control && !o.quiet && o.sets.empty());
    EXPECT_EQ(o.xplane, "12.1.0");
    EXPECT_FALSE(o.clockGiven);
    EXPECT_EQ(o.utcMonth, simhost::kFlightUtcMonth);
    EXPECT_EQ(o.utcStart, simhost::kFlightUtcStartSeconds);
    EXPECT_EQ(o.utcOffset, simhost::kFlightUtcOffsetSeconds);
    const auto seconds = Args({"--utc-start=02-28T00:00:59", "--utc-offset", "14"});
    ASSERT_TRUE(simhost::ParseOptions(static_cast<int>(seconds.size()), seconds.data(), &o, &error)) << error;
    EXPECT_EQ(o.utcStart, 59.0);
    EXPECT_EQ(o.utcOffset, 14 * 3600.0);

    // The versions by name, and the start by the program's own clock.
    const std::pair<const char*, const char*> versions[] = {{"12", "12.1.0"}, {"11", "11.40"}, {"11.33", "11.33"},
                                                            {"12.0.8", "12.0.8"}};
    for (const auto& v : versions) {
        const auto a = Args({"--xplane", v.first, "--start-at", "00:24:26"});
        ASSERT_TRUE(simhost::ParseOptions(static_cast<int>(a.size()), a.data(), &o, &error)) << error;
        EXPECT_EQ(o.xplane, v.second);
        EXPECT_EQ(o.startAt, 1466.0);
    }
}

TEST(OptionsTest, RefusesWhatItCannotUse) {
    const std::vector<std::vector<const char*>> bad = {
        Args({"--bogus"}),           Args({"--plugin"}),          Args({"--plugin="}),
        Args({"--time-factor", "fast"}), Args({"--time-factor", "-1"}), Args({"--time-factor", "nan"}),
        Args({"--duration", "0"}),   Args({"--fps", "0"}),        Args({"--fps", "60x"}),
        Args({"--frames", "1.5"}),   Args({"--frames", "0"}),     Args({"--set", "novalue"}),
        Args({"--set", "=x"}),       Args({"--loop=1"}),          Args({"plain"}),
        Args({"--time-factor", "0"}), Args({"--xplane", "10"}),   Args({"--xplane", "12.1"}),
        Args({"--xplane"}),          Args({"--start-at", "1:2"}), Args({"--start-at", "00:61:00"}),
        Args({"--start-at", "a:b:c"}), Args({"--start-at", "00:00:01:00"}), Args({"--runway-slope", "3"}),
        Args({"--runway-slope"}),
        Args({"--utc-start", "02-29T12:00"}), Args({"--utc-start", "13-01T12:00"}), Args({"--utc-start", "04-31T12:00"}),
        Args({"--utc-start", "12-31T24:00"}), Args({"--utc-start", "12-31T23:60"}), Args({"--utc-start", "12-31"}),
        Args({"--utc-start", "12-31T23:30:00Z"}), Args({"--utc-start", "12-31T23:30:61"}), Args({"--utc-start"}),
        Args({"--utc-offset", "14.5"}), Args({"--utc-offset", "-15"}), Args({"--utc-offset", "east"}),
        Args({"--arrival-runway", "361"}), Args({"--crosswind", "31"}),
        Args({"--no-flare=1"}),      Args({"--pause-at-contact", "0"}), Args({"--no-flare", "--late-flare"}),
    };
    for (const auto& args : bad) {
        simhost::Options o;
        std::string error;
        EXPECT_FALSE(simhost::ParseOptions(static_cast<int>(args.size()), args.data(), &o, &error)) << args.back();
        EXPECT_FALSE(error.empty()) << args.back();
    }
}

// The system's table of TCP sockets is no snapshot: while other processes
// open and close sockets (the tests run in parallel), one reading of it can
// skip a line. The sockets here are settled, so a few readings agree.
int SettledCount(int port, int expected) {
    int n = simhost::CountEstablishedConnections(port);
    for (int i = 0; i < 50 && n != expected; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        n = simhost::CountEstablishedConnections(port);
    }
    return n;
}

// A listener on a port of the system's choosing, with connected clients.
TEST(PlatformTest, CountsTheEstablishedConnectionsOnALocalPortOfThisProcess) {
    const int listener = socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_GE(listener, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(listen(listener, 4), 0);
    socklen_t length = sizeof address;
    ASSERT_EQ(getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length), 0);
    const int port = ntohs(address.sin_port);

    EXPECT_EQ(SettledCount(port, 0), 0);  // listening is not connected
    int clients[2], served[2];
    for (int i = 0; i < 2; ++i) {
        clients[i] = socket(AF_INET, SOCK_STREAM, 0);
        ASSERT_EQ(connect(clients[i], reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
        served[i] = accept(listener, nullptr, nullptr);
        ASSERT_GE(served[i], 0);
    }
    // The server sides only: the clients' own ends have other local ports.
    EXPECT_EQ(SettledCount(port, 2), 2);
    close(served[0]);
    close(clients[0]);
    EXPECT_EQ(SettledCount(port, 1), 1);
    close(served[1]);
    close(clients[1]);
    close(listener);
    EXPECT_EQ(SettledCount(port, 0), 0);
}

}  // namespace
