// The simhost program as a whole, driving the small test plugin: the order of
// the entry points, what a failed start or enable leads to, the log on
// standard output, signals, --set and control input.
#include <gtest/gtest.h>

#include <signal.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "subprocess.h"

namespace {

std::vector<std::string> Command(std::vector<std::string> options) {
    std::vector<std::string> argv{SIMHOST_PATH, "--plugin", TEST_PLUGIN_PATH};
    argv.insert(argv.end(), options.begin(), options.end());
    return argv;
}

// The lines of `text` that begin with `prefix`, in order.
std::vector<std::string> LinesWith(const std::string& text, const std::string& prefix) {
    std::vector<std::string> lines;
    std::size_t at = 0;
    while (at < text.size()) {
        std::size_t end = text.find('\n', at);
        if (end == std::string::npos) end = text.size();
        const std::string line = text.substr(at, end - at);
        if (line.rfind(prefix, 0) == 0) lines.push_back(line);
        at = end + 1;
    }
    return lines;
}

TEST(ProgramTest, StartsEnablesRunsThenDisablesStopsAndExitsZero) {
    Subprocess run(Command({"--frames", "60", "--quiet"}));
    ASSERT_TRUE(run.Started());
    ASSERT_EQ(run.Wait(30.0), 0) << run.Stderr();
    // 60 frames of 1/60 s with a loop every 0.25 s: four calls, three of them told.
    const std::vector<std::string> expected = {
        "test plugin: start",
        "test plugin: enable",
        "test plugin: message 102 from 0",  // the aircraft, airport and scenery have loaded
        "test plugin: message 103 from 0",
        "test plugin: message 104 from 0",
        "test plugin: loop 1 after 0.25 s, counter 15, refcon ok",
        "test plugin: icao B738",            // the flight's datarefs are in place by then
        "test plugin: tail HB-VAB",
        "test plugin: loop 2 after 0.25 s, counter 30, refcon ok",
        "test plugin: loop 3 after 0.25 s, counter 45, refcon ok",
        "test plugin: disable",
        "test plugin: stop",
    };
    EXPECT_EQ(LinesWith(run.Stdout(), ""), expected);
    EXPECT_EQ(run.Stderr(), "");  // --quiet
}

TEST(ProgramTest, APluginWhoseStartFailsIsUnloadedWithoutStop) {
    Subprocess run(Command({"--frames", "10", "--quiet"}), {"STANDIN_TEST_START=0"});
    EXPECT_EQ(run.Wait(30.0), 1);
    EXPECT_EQ(LinesWith(run.Stdout(), "test plugin:"), std::vector<std::string>{"test plugin: start fails"});
    EXPECT_NE(run.Stderr().find("XPluginStart"), std::string::npos) << run.Stderr();
}

TEST(ProgramTest, APluginWhoseEnableFailsIsStoppedButNotDisabled) {
    Subprocess run(Command({"--frames", "10", "--quiet"}), {"STANDIN_TEST_ENABLE=0"});
    EXPECT_EQ(run.Wait(30.0), 1);
    EXPECT_EQ(LinesWith(run.Stdout(), "test plugin:"),
              (std::vector<std::string>{"test plugin: start", "test plugin: enable fails", "test plugin: stop"}));
}

TEST(ProgramTest, ACommandLineItCannotUseExitsTwoWithTheUsage) {
    for (std::vector<std::string> options : {std::vector<std::string>{"--fps", "zero"},
                                             std::vector<std::string>{"--set", "no/such/dataref=1"},
                                             std::vector<std::string>{"--set", "sim/time/paused=yes"}}) {
        Subprocess run(Command(options));
        EXPECT_EQ(run.Wait(30.0), 2) << options[1];
        EXPECT_EQ(run.Stdout(), "") << "the plugin must not have been loaded";
        EXPECT_NE(run.Stderr().find("simhost:"), std::string::npos);
    }
}

TEST(ProgramTest, AMissingPluginFileExitsOneWithTheReason) {
    Subprocess run({SIMHOST_PATH, "--plugin", "/nonexistent/plugin.xpl", "--frames", "1"});
    EXPECT_EQ(run.Wait(30.0), 1);
    EXPECT_NE(run.Stderr().find("/nonexistent/plugin.xpl"), std::string::npos) << run.Stderr();
}

class SignalTest : public ::testing::TestWithParam<int> {};

TEST_P(SignalTest, StopsThePluginAndExitsZero) {
    Subprocess run(Command({"--quiet"}));
    ASSERT_TRUE(run.WaitForOutput("test plugin: loop 1", 20.0)) << run.Stdout();
    run.Signal(GetParam());
    EXPECT_EQ(run.Wait(30.0), 0);
    const std::vector<std::string> lines = LinesWith(run.Stdout(), "test plugin:");
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(lines[lines.size() - 2], "test plugin: disable");
    EXPECT_EQ(lines.back(), "test plugin: stop");
}

INSTANTIATE_TEST_SUITE_P(CtrlCAndTerm, SignalTest, ::testing::Values(SIGINT, SIGTERM));

TEST(ProgramTest, SetPinsADatarefAndControlInputChangesIt) {
    Subprocess run(Command({"--quiet", "--control", "--set", "sim/aircraft/view/acf_tailnum=PINNED"}));
    ASSERT_TRUE(run.WaitForOutput("test plugin: tail PINNED\n", 20.0)) << run.Stdout();
    run.Write("set sim/aircraft/view/acf_tailnum D-\\x41BC\n");
    ASSERT_TRUE(run.WaitForOutput("test plugin: tail D-ABC\n", 20.0)) << run.Stdout();
    run.Write("set sim/aircraft/view/acf_tailnum with space\r\n");  // a Windows line end is not part of it
    ASSERT_TRUE(run.WaitForOutput("test plugin: tail with space\n", 20.0)) << run.Stdout();
    run.Write("unset sim/aircraft/view/acf_tailnum\n");
    ASSERT_TRUE(run.WaitForOutput("test plugin: tail HB-VAB\n", 20.0)) << run.Stdout();
    run.Write("not a command\nset no/such/dataref 1\nquit\n");
    EXPECT_EQ(run.Wait(30.0), 0);
    EXPECT_EQ(LinesWith(run.Stdout(), "test plugin:").back(), "test plugin: stop");
    // Errors are told even when quiet, and the program goes on after them.
    EXPECT_NE(run.Stderr().find("control: not a command"), std::string::npos) << run.Stderr();
    EXPECT_NE(run.Stderr().find("control: cannot set no/such/dataref"), std::string::npos) << run.Stderr();
}

TEST(ProgramTest, TheEndOfControlInputDoesNotEndTheProgram) {
    Subprocess run(Command({"--quiet", "--control", "--duration", "1.5"}));
    run.CloseInput();
    EXPECT_EQ(run.Wait(30.0), 0);
    EXPECT_EQ(LinesWith(run.Stdout(), "test plugin:").back(), "test plugin: stop");
    EXPECT_NE(run.Stdout().find("test plugin: loop 3"), std::string::npos);  // it ran on to its duration
}

// A run of the whole flight as fast as it can: a safety net, not a limit.
constexpr double kWholeFlightDeadline = 900.0;

TEST(ProgramTest, TellsThePhasesAndEndsParkedUnlessLooping) {
    // The whole flight at 600 times real time, in 400 steps of 10 s of script
    // time, each cut into 600 frames of 1/60 s: every phase is told, in order.
    // The runs go as fast as the CPU lets them, so their deadlines are only a
    // net: under ThreadSanitizer on 2 busy cores the loop took over 60 s.
    Subprocess once(Command({"--frames", "240000", "--time-factor", "600"}));
    ASSERT_EQ(once.Wait(kWholeFlightDeadline), 0) << once.Stderr();
    const std::string told = once.Stderr();
    std::size_t at = 0;
    for (const char* phase : {"parked", "boarding", "engine start", "taxi out", "takeoff roll", "climb", "cruise",
                              "descent", "approach", "rollout (touchdown at", "taxi in", "parking", "shutdown",
                              "deboarding", "arrived"}) {
        const std::size_t found = told.find(std::string(" ") + phase, at);
        ASSERT_NE(found, std::string::npos) << phase << " in " << told;
        at = found;
    }
    EXPECT_EQ(told.find("the flight starts again"), std::string::npos);

    Subprocess looping(Command({"--frames", "480000", "--time-factor", "600", "--loop"}));
    ASSERT_EQ(looping.Wait(kWholeFlightDeadline), 0);
    EXPECT_NE(looping.Stderr().find("the flight starts again"), std::string::npos) << looping.Stderr();
}

// The timetable in docs/standin.md is what the program tells at its default time
// factor and frame rate, line for line, under either X-Plane version. The
// whole flight runs as fast as it can here: --frames makes every frame 1/60
// s of script time, as a real-time run's frames are.
TEST(ProgramTest, TellsTheTimetableTheDocsGive) {
    std::ifstream readme(STANDIN_DOC_PATH);
    ASSERT_TRUE(readme) << STANDIN_DOC_PATH;
    std::vector<std::string> documented;
    bool inSection = false, inBlock = false;
    for (std::string line; std::getline(readme, line);) {
        if (line.rfind("## ", 0) == 0) inSection = line == "## Developing without the simulator";
        if (!inSection) continue;
        if (!inBlock && line == "```text") {
            inBlock = true;
        } else if (inBlock && line == "```") {
            break;
        } else if (inBlock) {
            documented.push_back(line);
        }
    }
    ASSERT_GE(documented.size(), 16u) << "no timetable in docs/standin.md";

    for (const char* version : {"12", "11"}) {
        Subprocess run(Command({"--xplane", version, "--frames", "216000"}));  // an hour at 60 frames a second
        ASSERT_EQ(run.Wait(kWholeFlightDeadline), 0) << run.Stderr();
        std::vector<std::string> told;
        for (const std::string& line : LinesWith(run.Stderr(), "simhost: ")) {
            const std::string text = line.substr(9);
            if (text.size() > 9 && text[2] == ':' && text[5] == ':' && text[8] == ' ') told.push_back(text);
        }
        EXPECT_EQ(told, documented) << version;
        EXPECT_NE(run.Stderr().find("publishing the datarefs of X-Plane " + std::string(version == std::string("12") ? "12.1.0" : "11.40")),
                  std::string::npos);
    }
}

}  // namespace
