// The reader of client frames, fed the way a socket delivers bytes: whole,
// byte by byte, and in chunks of every size.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "server/connection.h"
#include "support.h"

namespace {

using vantorra::ClientFrameEvent;
using vantorra::ClientFrameReader;
using vantorra::FeedClientFrames;
using testsupport::ClientFrame;

struct Event {
    ClientFrameEvent event;
    std::string payload;
    bool operator==(const Event& o) const { return event == o.event && payload == o.payload; }
};

// Feeds the stream in the given chunk sizes (cycled) and collects the events,
// as a connection would act on them.
std::vector<Event> FeedInChunks(const std::string& stream, const std::vector<std::size_t>& chunks) {
    ClientFrameReader r{};
    std::vector<Event> events;
    std::size_t off = 0, c = 0;
    while (off < stream.size()) {
        std::size_t n = std::min(chunks[c++ % chunks.size()], stream.size() - off);
        const auto* p = reinterpret_cast<const std::uint8_t*>(stream.data() + off);
        off += n;
        while (n > 0) {
            auto step = FeedClientFrames(r, p, n);
            p += step.consumed;
            n -= step.consumed;
            if (step.event == ClientFrameEvent::None) continue;
            events.push_back({step.event, std::string(reinterpret_cast<const char*>(r.control),
                                                      r.controlLength)});
            if (step.event != ClientFrameEvent::Ping) return events;
        }
    }
    return events;
}

// Every kind of frame a client sends, with all three length forms.
std::string MixedStream() {
    std::string s;
    s += ClientFrame(0x81, "");                           // empty text
    s += ClientFrame(0x81, std::string(200, 't'));        // 16-bit length
    s += ClientFrame(0x89, "hello");                      // ping
    s += ClientFrame(0x02, std::string(70000, '\x89'));   // 64-bit length, starts a message
    s += ClientFrame(0x8A, "pong");                       // a pong between fragments
    s += ClientFrame(0x80, "end");                        // continuation, last
    s += ClientFrame(0x89, "");                           // empty ping
    s += ClientFrame(0x89, std::string(125, '\x88'));     // the longest control payload
    s += ClientFrame(0x88, std::string("\x03\xE8" "bye", 5));  // close 1000 "bye"
    s += ClientFrame(0x89, "after close");                // never read
    return s;
}

const std::vector<Event> kMixedEvents = {
    {ClientFrameEvent::Ping, "hello"},
    {ClientFrameEvent::Ping, ""},
    {ClientFrameEvent::Ping, std::string(125, '\x88')},
    {ClientFrameEvent::Close, std::string("\x03\xE8" "bye", 5)},
};

TEST(ClientFrameReader, SameEventsWhateverTheChunks) {
    const std::string stream = MixedStream();
    EXPECT_EQ(FeedInChunks(stream, {stream.size()}), kMixedEvents);
    for (std::size_t n = 1; n <= 15; ++n) EXPECT_EQ(FeedInChunks(stream, {n}), kMixedEvents) << n;
    std::mt19937 rng(12345);
    for (int round = 0; round < 50; ++round) {
        std::vector<std::size_t> chunks;
        for (int i = 0; i < 64; ++i) chunks.push_back(1 + rng() % 300);
        EXPECT_EQ(FeedInChunks(stream, chunks), kMixedEvents) << round;
    }
}

TEST(ClientFrameReader, ViolationsEndTheStream) {
    struct Case {
        const char* name;
        std::string frame;
    };
    std::string topBit = ClientFrame(0x82, std::string(70000, 'x')).substr(0, 14);
    topBit[2] = static_cast<char>(0x80);
    const Case cases[] = {
        {"unmasked", ClientFrame(0x81, "hi", false)},
        {"rsv1", ClientFrame(0xC1, "hi")},
        {"rsv2", ClientFrame(0xA1, "hi")},
        {"rsv3", ClientFrame(0x91, "hi")},
        {"opcode 3", ClientFrame(0x83, "hi")},
        {"opcode 0xB", ClientFrame(0x8B, "hi")},
        {"ping of 126", ClientFrame(0x89, std::string(126, 'p'))},
        {"fragmented ping", ClientFrame(0x09, "hi")},
        {"close of one byte", ClientFrame(0x88, "\x03")},
        {"64-bit length with the top bit", topBit},
    };
    for (const Case& c : cases) {
        const std::string stream = ClientFrame(0x81, "fine") + c.frame + ClientFrame(0x89, "x");
        for (std::size_t chunk : {std::size_t{1}, stream.size()}) {
            auto events = FeedInChunks(stream, {chunk});
            ASSERT_EQ(events.size(), 1u) << c.name;
            EXPECT_EQ(events[0].event, ClientFrameEvent::Violation) << c.name << " " << chunk;
        }
    }
}

// Once ended, the reader takes nothing more and says so again.
TEST(ClientFrameReader, StaysEnded) {
    ClientFrameReader r{};
    const std::string close = ClientFrame(0x88, "") + ClientFrame(0x89, "x");
    const auto* p = reinterpret_cast<const std::uint8_t*>(close.data());
    auto first = FeedClientFrames(r, p, close.size());
    EXPECT_EQ(first.event, ClientFrameEvent::Close);
    EXPECT_EQ(first.consumed, 6u);
    auto again = FeedClientFrames(r, p + first.consumed, close.size() - first.consumed);
    EXPECT_EQ(again.event, ClientFrameEvent::Close);
    EXPECT_EQ(again.consumed, 0u);
}

}  // namespace
