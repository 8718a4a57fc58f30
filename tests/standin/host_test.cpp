// The stand-in's host side: the flight-loop scheduler with the simulator's
// rules, the log, and the loader run against a small plugin file of our own.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "standin.h"
#include "xplm.h"

namespace {

class HostTest : public ::testing::Test {
protected:
    void SetUp() override {
        standin::ResetFlightLoops();
        standin::ClearLog();
        standin::SetLogEcho(false);
    }
    // Refcons point at locals of the test body, which are gone by now. Registrations left behind
    // would hand dangling pointers to the next frame that runs.
    void TearDown() override { standin::ResetFlightLoops(); }
};

// ---- Flight loops -------------------------------------------------------------

// A callback whose refcon says what to return and records how it was called.
struct Probe {
    // Needs at least one value before the first call: with none, size() - 1 in ProbeLoop wraps
    // around and no longer limits the index.
    std::vector<float> returns;  // one per call; the last one repeats
    std::vector<long> frames;    // the frame (1-based) of each call
    std::vector<float> sinceLast;
    std::vector<int> counters;
    long frame = 0;              // set by the test before each RunFrame
};

float ProbeLoop(float sinceLastCall, float, int counter, void* refcon) {
    Probe* p = static_cast<Probe*>(refcon);
    p->frames.push_back(p->frame);
    p->sinceLast.push_back(sinceLastCall);
    p->counters.push_back(counter);
    // This call is already in frames, so size() - 1 is its own index. With four returns, calls 1
    // to 4 take entries 0 to 3 and a fifth call takes entry 3 again.
    const std::size_t i = std::min(p->frames.size() - 1, p->returns.size() - 1);
    return p->returns[i];
}

// The number goes up before the frame runs, so the first frame is 1, and a second RunFrames on the
// same Probe counts on. Only p gets the number: the frame runs the other registrations too, and
// their Probes keep their own frame value.
void RunFrames(Probe* p, int count, double frameSeconds) {
    for (int i = 0; i < count; ++i) {
        ++p->frame;
        standin::RunFrame(frameSeconds);
    }
}

struct IntervalCase {
    const char* name;
    // Positive values are seconds, negative ones a number of frames, and zero asks for no call.
    float interval;       // given at registration and returned by every call
    double frameSeconds;
    int frames;
    std::vector<long> calledOnFrames;
};

class IntervalTest : public HostTest, public ::testing::WithParamInterface<IntervalCase> {};

TEST_P(IntervalTest, CallsOnTheFramesTheIntervalGives) {
    const IntervalCase& c = GetParam();
    Probe p;
    p.returns = {c.interval};
    // With the same interval at registration and from every return, the expected frames are evenly
    // spaced: 0.5 s in frames of 0.1 s falls due on frame 5 and then on every fifth.
    XPLMRegisterFlightLoopCallback(ProbeLoop, c.interval, &p);
    RunFrames(&p, c.frames, c.frameSeconds);
    EXPECT_EQ(p.frames, c.calledOnFrames);
    EXPECT_EQ(standin::FlightLoopCount(), 1);  // registered all along, also when never called
}

// An interval shorter than a frame gives one call per frame, with no catching up: 0.01 s would fit
// ten times into a frame of 0.1 s. The names become part of the test names, so they must be unique
// and hold no spaces or punctuation.
INSTANTIATE_TEST_SUITE_P(
    Rules, IntervalTest,
    ::testing::Values(
        IntervalCase{"SecondsInTenthFrames", 0.5f, 0.1, 20, {5, 10, 15, 20}},
        // 30 frames of 1/60 s add up to a hair under 0.5 in binary: still the 30th frame.
        IntervalCase{"SecondsAtSixtyFramesASecond", 0.5f, 1.0 / 60.0, 120, {30, 60, 90, 120}},
        IntervalCase{"ShorterThanAFrameIsEveryFrame", 0.01f, 0.1, 4, {1, 2, 3, 4}},
        IntervalCase{"MinusOneIsEveryFrame", -1.0f, 0.1, 4, {1, 2, 3, 4}},
        IntervalCase{"MinusThreeIsEveryThirdFrame", -3.0f, 0.1, 10, {3, 6, 9}},
        IntervalCase{"ZeroIsNeverCalled", 0.0f, 0.1, 50, {}},
        IntervalCase{"NotANumberIsNeverCalled", std::nanf(""), 0.1, 50, {}}),
    [](const ::testing::TestParamInfo<IntervalCase>& param) { return std::string(param.param.name); });

TEST_F(HostTest, TheReturnValueIsTheNextInterval) {
    Probe p;
    p.returns = {-1.0f, 0.3f, -2.0f, 0.0f};  // next frame, then 0.3 s, then 2 frames, then never
    XPLMRegisterFlightLoopCallback(ProbeLoop, 0.2f, &p);
    RunFrames(&p, 20, 0.1);
    // The 0.2 s from registration end on frame 2. That call returns -1, so frame 3 follows; 0.3 s
    // more lead to frame 6, two frames more to frame 8, and the 0 returned there leaves frames 9
    // to 20 without a call.
    EXPECT_EQ(p.frames, (std::vector<long>{2, 3, 6, 8}));
    EXPECT_EQ(standin::LastFlightLoopReturn(), 0.0f);
    EXPECT_EQ(standin::FlightLoopCalls(), 4);
}

TEST_F(HostTest, ACallbackIsToldTheTimeSinceItsLastCallAndTheFrameCounter) {
    Probe p;
    p.returns = {0.5f};
    XPLMRegisterFlightLoopCallback(ProbeLoop, 0.5f, &p);
    RunFrames(&p, 10, 0.1);
    ASSERT_EQ(p.sinceLast.size(), 2u);
    EXPECT_NEAR(p.sinceLast[0], 0.5, 1e-5);  // since registration
    EXPECT_NEAR(p.sinceLast[1], 0.5, 1e-5);
    // The calls come on frames 5 and 10 and the counter rises by one a frame. Only the difference
    // is compared, so the test does not depend on where the counter starts.
    EXPECT_EQ(p.counters[1] - p.counters[0], 5);
}

// Callbacks that change the registrations while a frame runs.
struct Meddler {
    // Used with targetRefcon by UnregisterTarget and RegisterTarget only; the other actions may
    // leave both null.
    XPLMFlightLoop_f target = nullptr;
    void* targetRefcon = nullptr;
    enum { Nothing, UnregisterSelf, UnregisterTarget, RegisterTarget, Reset } action = Nothing;
    int calls = 0;
};

float MeddlerLoop(float, float, int, void* refcon) {
    Meddler* m = static_cast<Meddler*>(refcon);
    ++m->calls;
    switch (m->action) {
        case Meddler::UnregisterSelf: XPLMUnregisterFlightLoopCallback(MeddlerLoop, m); break;
        case Meddler::UnregisterTarget: XPLMUnregisterFlightLoopCallback(m->target, m->targetRefcon); break;
        case Meddler::RegisterTarget:
            // Only the first call registers. Doing it again would set the interval of the existing
            // pair anew each frame and hide the schedule the target asks for itself.
            if (m->calls == 1) XPLMRegisterFlightLoopCallback(m->target, -1.0f, m->targetRefcon);
            break;
        case Meddler::Reset: standin::ResetFlightLoops(); break;
        case Meddler::Nothing: break;
    }
    // Returned even when the callback has just unregistered itself or reset the host, so the
    // scheduler has to drop an interval whose registration is gone.
    return -1.0f;
}

TEST_F(HostTest, ACallbackMayUnregisterItself) {
    Meddler self;
    self.action = Meddler::UnregisterSelf;
    Probe after;
    after.returns = {-1.0f};
    // Goes in first, so that its entry disappears while the Probe behind it is still waiting for
    // its turn in the same frame.
    XPLMRegisterFlightLoopCallback(MeddlerLoop, -1.0f, &self);
    XPLMRegisterFlightLoopCallback(ProbeLoop, -1.0f, &after);
    RunFrames(&after, 3, 0.1);
    EXPECT_EQ(self.calls, 1);
    EXPECT_EQ(after.frames, (std::vector<long>{1, 2, 3}));  // the one behind it is not skipped
    EXPECT_EQ(standin::FlightLoopCount(), 1);
}

TEST_F(HostTest, ACallbackUnregisteredEarlierInTheFrameIsNotCalled) {
    // The plugin's stop does this from the host thread; a callback called
    // after its owner let go of it would run on freed state.
    Probe victim;
    victim.returns = {-1.0f};
    Meddler killer;
    killer.action = Meddler::UnregisterTarget;
    killer.target = ProbeLoop;
    killer.targetRefcon = &victim;
    // The killer must be ahead of the victim: both are due on frame 1, and the victim has to be
    // gone before its turn. On frames 2 and 3 the killer unregisters a pair that no longer exists.
    XPLMRegisterFlightLoopCallback(MeddlerLoop, -1.0f, &killer);
    XPLMRegisterFlightLoopCallback(ProbeLoop, -1.0f, &victim);
    RunFrames(&victim, 3, 0.1);
    EXPECT_TRUE(victim.frames.empty());
    EXPECT_EQ(standin::FlightLoopCount(), 1);
}

TEST_F(HostTest, ACallbackRegisteredDuringAFrameWaitsForTheNext) {
    Probe late;
    late.returns = {-1.0f};
    Meddler registrar;
    registrar.action = Meddler::RegisterTarget;
    registrar.target = ProbeLoop;
    registrar.targetRefcon = &late;
    XPLMRegisterFlightLoopCallback(MeddlerLoop, -1.0f, &registrar);
    RunFrames(&late, 3, 0.1);
    // Registered during frame 1 for every frame. A 1 in this list would mean that the scheduler
    // had walked on to an entry added while it was running.
    EXPECT_EQ(late.frames, (std::vector<long>{2, 3}));
    EXPECT_EQ(standin::FlightLoopCount(), 2);
}

TEST_F(HostTest, AResetDuringAFrameEndsTheFrame) {
    Meddler resetter;
    resetter.action = Meddler::Reset;
    Probe after;
    after.returns = {-1.0f};
    XPLMRegisterFlightLoopCallback(MeddlerLoop, -1.0f, &resetter);
    XPLMRegisterFlightLoopCallback(ProbeLoop, -1.0f, &after);
    // The first frame shows that the callback behind the reset is dropped, the second that nothing
    // comes back: the resetter stays at one call.
    RunFrames(&after, 2, 0.1);
    EXPECT_EQ(resetter.calls, 1);
    EXPECT_TRUE(after.frames.empty());
    EXPECT_EQ(standin::FlightLoopCount(), 0);
}

TEST_F(HostTest, RegisteringAPairAgainOnlyChangesItsInterval) {
    Probe p;
    p.returns = {-1.0f};
    XPLMRegisterFlightLoopCallback(ProbeLoop, 10.0f, &p);
    // Three frames make 0.3 s, far short of the first 10 s, so the three calls counted below prove
    // that this interval replaced the old one.
    XPLMRegisterFlightLoopCallback(ProbeLoop, -1.0f, &p);
    Probe other;  // the same function with another refcon is another registration
    other.returns = {0.0f};
    XPLMRegisterFlightLoopCallback(ProbeLoop, -1.0f, &other);
    EXPECT_EQ(standin::FlightLoopCount(), 2);
    RunFrames(&p, 3, 0.1);
    EXPECT_EQ(p.frames.size(), 3u);
    // Called on frame 1, it returned 0 and then rests, still registered. Only the number of calls
    // is checked, because RunFrames does not raise this Probe's frame.
    EXPECT_EQ(other.frames.size(), 1u);
    // Each registration's own figures, in the order they were made.
    std::vector<standin::FlightLoopInfo> loops = standin::FlightLoops();
    ASSERT_EQ(loops.size(), 2u);
    EXPECT_EQ(loops[0].interval, -1.0f);
    EXPECT_EQ(loops[0].calls, 3);
    EXPECT_EQ(loops[1].interval, 0.0f);
    EXPECT_EQ(loops[1].calls, 1);
    EXPECT_EQ(loops[1].lastReturn, 0.0f);

    XPLMUnregisterFlightLoopCallback(ProbeLoop, &p);
    XPLMUnregisterFlightLoopCallback(ProbeLoop, &p);  // twice: no harm
    EXPECT_EQ(standin::FlightLoopCount(), 1);
    loops = standin::FlightLoops();
    ASSERT_EQ(loops.size(), 1u);
    // One call marks the remaining entry as the one with the other refcon; the removed one had
    // three. Function and refcon together pick the registration.
    EXPECT_EQ(loops[0].calls, 1);
}

// ---- Log ----------------------------------------------------------------------

TEST_F(HostTest, TheLogKeepsEveryTextInOrderAndEchoesItUnchanged) {
    XPLMDebugString("first\n");
    // A null text leaves no entry: four calls make three entries below.
    XPLMDebugString(nullptr);
    // Stays an entry of its own; the next text is not joined to it.
    XPLMDebugString("no line end");
    standin::SetLogEcho(true);
    ::testing::internal::CaptureStdout();
    XPLMDebugString("echoed\n");
    const std::string echoed = ::testing::internal::GetCapturedStdout();
    standin::SetLogEcho(false);

    EXPECT_EQ(standin::LogLines(), (std::vector<std::string>{"first\n", "no line end", "echoed\n"}));
    EXPECT_EQ(echoed, "echoed\n");
    standin::ClearLog();
    EXPECT_TRUE(standin::LogLines().empty());
}

// ---- Loader -------------------------------------------------------------------

TEST_F(HostTest, LoadsAPluginFileAndDrivesItThroughItsFiveEntryPoints) {
    standin::ResetDatarefs();
    standin::PublishXPlane12Datarefs();
    // Comes back in the plugin's "icao A320" log line below, which shows that the plugin reads the
    // same datarefs.
    standin::SetBytes("sim/aircraft/view/acf_ICAO", "A320");
    standin::Plugin plugin;
    std::string error;
    ASSERT_TRUE(standin::LoadPlugin(TEST_PLUGIN_PATH, &plugin, &error)) << error;
    ASSERT_NE(plugin.library, nullptr);
    ASSERT_TRUE(plugin.start && plugin.stop && plugin.enable && plugin.disable && plugin.receiveMessage);

    ASSERT_EQ(plugin.start(plugin.name, plugin.signature, plugin.description), 1);
    EXPECT_STREQ(plugin.name, "Stand-in Test Plugin");
    EXPECT_STREQ(plugin.signature, "test.standin.plugin");
    EXPECT_EQ(standin::FlightLoopCount(), 1);
    EXPECT_EQ(plugin.enable(), 1);
    plugin.receiveMessage(0, 102, nullptr);
    // 0.25 s is first reached on the third frame, at 0.3 s, hence calls on frames 3, 6 and 9 with
    // 0.30 s and those counters in the log. The tenth frame calls nothing.
    for (int i = 0; i < 10; ++i) standin::RunFrame(0.1);  // its loop asks for 0.25 s
    plugin.disable();
    plugin.stop();
    EXPECT_EQ(standin::FlightLoopCount(), 0);
    // Only after the flight loop is gone: a registration that outlived the library would point
    // into unloaded code.
    standin::UnloadPlugin(&plugin);
    EXPECT_EQ(plugin.library, nullptr);
    EXPECT_EQ(plugin.start, nullptr);

    // Its XPLM calls reached this library: the log, the flight loop, the datarefs.
    const std::vector<std::string> expected = {
        "test plugin: start\n",
        "test plugin: enable\n",
        "test plugin: message 102 from 0\n",
        "test plugin: loop 1 after 0.30 s, counter 3, refcon ok\n",
        "test plugin: icao A320\n",
        "test plugin: loop 2 after 0.30 s, counter 6, refcon ok\n",
        "test plugin: loop 3 after 0.30 s, counter 9, refcon ok\n",
        "test plugin: disable\n",
        "test plugin: stop\n",
    };
    EXPECT_EQ(standin::LogLines(), expected);
}

TEST_F(HostTest, APluginWithoutAllFiveEntryPointsIsRefused) {
    standin::Plugin plugin;
    std::string error;
    EXPECT_FALSE(standin::LoadPlugin(TEST_PLUGIN_INCOMPLETE_PATH, &plugin, &error));
    EXPECT_NE(error.find("XPluginReceiveMessage"), std::string::npos) << error;
    // A refused load leaves the Plugin empty, so there is no entry point to call by mistake.
    EXPECT_EQ(plugin.library, nullptr);
    EXPECT_EQ(plugin.start, nullptr);
}

TEST_F(HostTest, APluginCallingAHostFunctionTheStandInLacksFailsToLoad) {
    // Bound at load, as the simulator binds: the error names the call.
    standin::Plugin plugin;
    std::string error;
    EXPECT_FALSE(standin::LoadPlugin(TEST_PLUGIN_UNKNOWN_CALL_PATH, &plugin, &error));
    EXPECT_NE(error.find("XPLMSpeakString"), std::string::npos) << error;
    EXPECT_EQ(plugin.library, nullptr);
}

TEST_F(HostTest, AMissingFileIsAnErrorThatNamesIt) {
    standin::Plugin plugin;
    std::string error;
    EXPECT_FALSE(standin::LoadPlugin("/nonexistent/VantorraBridge.xpl", &plugin, &error));
    EXPECT_NE(error.find("/nonexistent/VantorraBridge.xpl"), std::string::npos) << error;
    // The caller may pass no place for the reason; the load still just fails.
    EXPECT_FALSE(standin::LoadPlugin("/nonexistent/VantorraBridge.xpl", &plugin, nullptr));
}

// ---- Paths and features ----------------------------------------------------------

TEST_F(HostTest, TheSystemPathIsCopiedWithItsSeparatorOrNotAtAll) {
    const std::string longest(510, 'x');  // 511 with the separator: the buffer's last fit
    struct Case {
        // The last two cases both come to 512 characters with the separator and need 513 bytes
        // with the terminating zero, one more than the buffer has. They give an empty text, not a
        // shortened path. A closing backslash counts as a separator too.
        std::string set, want;
    } cases[] = {
        {"", ""},
        {"/opt/X-Plane 12", "/opt/X-Plane 12/"},
        {"/opt/X-Plane 12/", "/opt/X-Plane 12/"},
        {"C:\\X-Plane 11\\", "C:\\X-Plane 11\\"},
        {longest, longest + "/"},
        {longest + "x", ""},
        {longest + "x/", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.set.size() > 40 ? std::to_string(c.set.size()) + " bytes" : c.set);
        standin::SetSystemPath(c.set);
        char buffer[512];
        // Filled with something other than zeros, so a call that writes nothing cannot pass for
        // one that returns an empty text.
        std::memset(buffer, 'z', sizeof buffer);
        XPLMGetSystemPath(buffer);
        EXPECT_EQ(std::string(buffer), c.want);
    }
    standin::SetSystemPath("");
}

TEST_F(HostTest, FeatureCallsAreRecordedInOrder) {
    // The fixture does not clear these records, so the test does it before and after.
    standin::ClearFeatureCalls();
    XPLMEnableFeature("XPLM_USE_NATIVE_PATHS", 1);
    XPLMEnableFeature("XPLM_USE_NATIVE_WIDGET_WINDOWS", 0);
    const std::vector<std::pair<std::string, int>> want = {{"XPLM_USE_NATIVE_PATHS", 1},
                                                           {"XPLM_USE_NATIVE_WIDGET_WINDOWS", 0}};
    EXPECT_EQ(standin::FeatureCalls(), want);
    standin::ClearFeatureCalls();
    EXPECT_TRUE(standin::FeatureCalls().empty());
}

}  // namespace
