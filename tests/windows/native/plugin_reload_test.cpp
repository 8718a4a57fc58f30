// The built Windows plugin, loaded into the Windows stand-in the way the
// simulator loads it, then stopped and unloaded and loaded again, as X-Plane
// does when plugins are reloaded. Each cycle must start the server (so the
// port is free again and Winsock still works after the unload), and each stop
// must leave no thread of the plugin behind: the unload would crash it.
//
// This program uses no Winsock of its own, like the stand-in: the plugin may
// be the only user of ws2_32.dll in the process.
//
// Usage: plugin_reload_test PLUGIN.xpl [gtest flags]
#include <windows.h>
#include <tlhelp32.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "standin.h"

namespace {

std::string pluginPath;

const char kStarted[] = "Vantorra: WebSocket server started on ws://localhost:49100\n";
const char kStopped[] = "Vantorra: Plugin stopped\n";

int CountThreadsOfThisProcess() {
    HANDLE snap = CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
    if (snap == INVALID_HANDLE_VALUE) return -1;
    int n = 0;
    THREADENTRY32 e;
    e.dwSize = sizeof e;
    for (BOOL more = Thread32First(snap, &e); more; more = Thread32Next(snap, &e)) {
        if (e.th32OwnerProcessID == GetCurrentProcessId()) ++n;
    }
    CloseHandle(snap);
    return n;
}

bool Logged(const char* line) {
    std::vector<std::string> log = standin::LogLines();
    return std::find(log.begin(), log.end(), line) != log.end();
}

TEST(WindowsPlugin, StartsAgainAfterEveryStopAndUnloadLeavingNoThread) {
    standin::PublishXPlane12Datarefs();
    // GoogleTest starts a watcher thread of its own the first time a trace
    // is kept on this thread; it is there before the baseline is taken.
    SCOPED_TRACE("baseline");
    const int threadsBefore = CountThreadsOfThisProcess();
    ASSERT_GT(threadsBefore, 0);
    for (int cycle = 0; cycle < 3; ++cycle) {
        SCOPED_TRACE("cycle " + std::to_string(cycle));
        standin::ClearLog();
        standin::ResetFlightLoops();
        standin::Plugin plugin;
        std::string error;
        ASSERT_TRUE(standin::LoadPlugin(pluginPath, &plugin, &error)) << error;
        char name[256], sig[256], desc[256];
        ASSERT_EQ(plugin.start(name, sig, desc), 1);
        EXPECT_STREQ(name, "Vantorra ACARS Bridge");
        EXPECT_TRUE(Logged(kStarted));
        EXPECT_EQ(plugin.enable(), 1);
        EXPECT_EQ(standin::FlightLoopCount(), 3) << "the tick, the touchdown watcher and the flight record";
        EXPECT_GT(CountThreadsOfThisProcess(), threadsBefore);  // the accept thread
        for (int frame = 0; frame < 30; ++frame) standin::RunFrame(0.05);

        plugin.disable();
        plugin.stop();
        EXPECT_TRUE(Logged(kStopped));
        EXPECT_EQ(standin::FlightLoopCount(), 0);
        // Every thread the plugin started has ended before stop returned.
        EXPECT_EQ(CountThreadsOfThisProcess(), threadsBefore);
        standin::UnloadPlugin(&plugin);
    }
}

}  // namespace

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    if (argc < 2) {
        fprintf(stderr, "usage: %s PLUGIN.xpl\n", argv[0]);
        return 2;
    }
    pluginPath = argv[1];
    return RUN_ALL_TESTS();
}
