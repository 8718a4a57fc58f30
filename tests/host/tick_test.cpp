// The tick with clients of both streams registered: each stream's message is
// written at most once a tick and only while a client reads it, and each
// client is sent its own stream's text.
#include <gtest/gtest.h>

#include <unistd.h>

#include <mutex>
#include <string>

#include "host/flight_loop.h"
#include "host/touchdown_watch.h"
#include "server/registry.h"
#include "standin.h"
#include "support.h"
#include "telemetry/datarefs.h"
#include "telemetry/operations.h"

// Allocations of this process, counted by allocation_counter.cpp.
long AllocationCount();

namespace {

using vantorra::serverState;
using vantorra::StreamVariant;

class Tick : public ::testing::Test {
protected:
    void SetUp() override {
        standin::ResetDatarefs();
        standin::PublishXPlane12Datarefs();
        standin::SetBytes("sim/aircraft/view/acf_ICAO", "B738");
        vantorra::BindDatarefs();
        vantorra::BindTouchdownWatch();
        vantorra::BindOperations();
        serverState.running.store(true);
    }
    void TearDown() override {
        vantorra::CloseAllClients();
        serverState.running.store(false);
        for (auto& p : pairs) {
            close(p.server);
            close(p.client);
        }
    }

    int Join(StreamVariant stream) {
        pairs.push_back(testsupport::MakeLoopbackPair());
        EXPECT_TRUE(vantorra::AddClient(pairs.back().server, stream));
        return pairs.back().client;
    }

    // Whatever one tick sent to the client's end, as one frame's payload.
    static std::string Received(int client) {
        char buffer[8192];
        const long n = read(client, buffer, sizeof buffer);
        if (n < 4) return std::string();
        // 0x81 and a 16-bit length: every message here is 126 to 65535 bytes.
        return std::string(buffer + 4, static_cast<std::size_t>(n) - 4);
    }

    std::vector<testsupport::LoopbackPair> pairs;
};

TEST_F(Tick, WritesEachStreamOnceAndOnlyForItsReaders) {
    struct Step {
        int classicClients, extendedClients;
        unsigned long classicWrites, extendedWrites;
    };
    // Clients are added step by step: none, one classic, one extended beside
    // it, a second extended.
    const Step steps[] = {{0, 0, 0, 0}, {1, 0, 1, 0}, {1, 1, 1, 1}, {1, 2, 1, 1}};
    std::vector<int> classic, extended;
    for (const Step& s : steps) {
        while (static_cast<int>(classic.size()) < s.classicClients) classic.push_back(Join(StreamVariant::Classic));
        while (static_cast<int>(extended.size()) < s.extendedClients) extended.push_back(Join(StreamVariant::Extended));
        const vantorra::TickEncodes before = vantorra::CountTickEncodes();
        EXPECT_FLOAT_EQ(vantorra::OnFlightLoop(0.5f, 0.5f, 1, nullptr), vantorra::TickInterval);
        const vantorra::TickEncodes after = vantorra::CountTickEncodes();
        EXPECT_EQ(after.classic - before.classic, s.classicWrites);
        EXPECT_EQ(after.extended - before.extended, s.extendedWrites);

        std::string classicText;
        for (int c : classic) {
            const std::string text = Received(c);
            EXPECT_EQ(text.rfind("{\"aircraft_icao\":\"B738\"", 0), 0u) << text;
            EXPECT_EQ(text.find("touchdown"), std::string::npos) << text;
            classicText = text;
        }
        for (int c : extended) {
            const std::string text = Received(c);
            EXPECT_NE(text.find(",\"sim_paused\":false,\"touchdown_count\":0,"), std::string::npos) << text;
            if (!classicText.empty()) {
                EXPECT_EQ(text.compare(0, classicText.size() - 1, classicText, 0, classicText.size() - 1), 0);
            }
        }
    }
}

TEST_F(Tick, AClassicClientAloneCostsNoExtendedMessageAndTheOtherWayRound) {
    const int extended = Join(StreamVariant::Extended);
    vantorra::TickEncodes before = vantorra::CountTickEncodes();
    vantorra::OnFlightLoop(0.5f, 0.5f, 1, nullptr);
    vantorra::TickEncodes after = vantorra::CountTickEncodes();
    EXPECT_EQ(after.classic, before.classic);
    EXPECT_EQ(after.extended, before.extended + 1);
    EXPECT_NE(Received(extended).find("\"touchdown_count\":0"), std::string::npos);
}

// The flight operations are read on a tick that sends an extended message
// and on no other: an idle tick and a classic-only one cost no read of them.
// Once warm, the extended tick allocates nothing.
TEST_F(Tick, OnlyAnExtendedTickReadsTheOperationsAndAllocatesNothingOnceWarm) {
    auto operationsReads = [] {
        long n = 0;
        for (const vantorra::OperationsRow& row : vantorra::kOperationsRows) {
            for (const vantorra::OperationsCandidate& c : row.candidates) {
                if (c.path != nullptr) n += standin::ReadsOf(c.path);
            }
        }
        return n;
    };
    standin::ResetReadCounts();
    vantorra::OnFlightLoop(0.5f, 0.5f, 1, nullptr);
    EXPECT_EQ(standin::GetReadCounts().total(), 0);  // no client: nothing at all
    const int classic = Join(StreamVariant::Classic);
    vantorra::OnFlightLoop(0.5f, 0.5f, 1, nullptr);
    EXPECT_FALSE(Received(classic).empty());
    EXPECT_GT(standin::GetReadCounts().total(), 0);
    EXPECT_EQ(operationsReads(), 0);

    const int extended = Join(StreamVariant::Extended);
    standin::SetInt("sim/cockpit2/switches/beacon_on", 1);
    vantorra::OnFlightLoop(0.5f, 0.5f, 1, nullptr);
    EXPECT_EQ(operationsReads(), vantorra::kOpsSourceCount);  // 12.1.0 has every row
    Received(classic);
    const std::string text = Received(extended);
    EXPECT_NE(text.find(",\"beacon_light\":true,"), std::string::npos) << text;
    EXPECT_EQ(text.back(), '}');

    vantorra::OnFlightLoop(0.5f, 0.5f, 1, nullptr);
    Received(classic);
    Received(extended);
    const long before = AllocationCount();
    vantorra::OnFlightLoop(0.5f, 0.5f, 1, nullptr);
    EXPECT_EQ(AllocationCount() - before, 0);
    // The flight record after the operations, the message's last members.
    const std::string last = Received(extended);
    EXPECT_NE(last.find("\"pushback\":false,\"takeoff_zulu_sec\":"), std::string::npos) << last;
    EXPECT_NE(last.find(",\"flight_start_zulu_sec\":"), std::string::npos) << last;
}

}  // namespace
