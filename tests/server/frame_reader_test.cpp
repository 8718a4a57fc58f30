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

// Checks that the client frame reader gives the same events however its bytes are cut, ends at a
// broken rule with the right code, and stays ended. Most tests join frames into one stream, pass
// it to FeedInChunks and compare the collected events. FeedInChunks plays the connection: one
// reader keeps its state across calls, a Ping is collected and reading goes on, and a Close or
// Violation ends the run. Equality covers event, payload and code together, so an expected Ping
// has code 0 and an expected Violation an empty payload.
struct Event {
    ClientFrameEvent event;
    std::string payload;
    std::uint16_t code = 0;  // Close and Violation: the code of our answer
    bool operator==(const Event& o) const {
        return event == o.event && payload == o.payload && code == o.code;
    }
};

// Feeds the stream in the given chunk sizes (cycled) and collects the events,
// as a connection would act on them.
std::vector<Event> FeedInChunks(const std::string& stream, const std::vector<std::size_t>& chunks) {
    ClientFrameReader r{};
    std::vector<Event> events;
    std::size_t off = 0, c = 0;
    while (off < stream.size()) {
        // Sizes start over when the list runs out and the last chunk is cut to what is left: {3}
        // over 7 bytes gives 3, 3, 1. The list needs an entry above 0, or the outer loop never
        // ends.
        std::size_t n = std::min(chunks[c++ % chunks.size()], stream.size() - off);
        const auto* p = reinterpret_cast<const std::uint8_t*>(stream.data() + off);
        off += n;
        while (n > 0) {
            // A call may stop inside the chunk when a frame yields an event, so the rest is
            // offered again from the consumed count. A None step has to consume something, or this
            // loop would not end.
            auto step = FeedClientFrames(r, p, n);
            p += step.consumed;
            n -= step.consumed;
            if (step.event == ClientFrameEvent::None) continue;
            Event e{step.event, {}, 0};
            // Copied at once, because the same reader is fed again after a Ping and its control
            // buffer is reused.
            if (step.event == ClientFrameEvent::Ping || step.event == ClientFrameEvent::Close) {
                e.payload.assign(reinterpret_cast<const char*>(r.control), r.controlLength);
            }
            if (step.event != ClientFrameEvent::Ping) e.code = r.closeCode;
            events.push_back(e);
            // After a Close the reader consumes 0 bytes and repeats the event, as StaysEnded
            // shows, so feeding it further here would loop forever.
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
    // First byte 0x02 is binary without the final bit, so bytes of 0x89, which are not UTF-8, are
    // allowed. The message stays open across the pong until the 0x80 continuation.
    s += ClientFrame(0x02, std::string(70000, '\x89'));   // 64-bit length, starts a message
    s += ClientFrame(0x8A, "pong");                       // a pong between fragments
    s += ClientFrame(0x80, "end");                        // continuation, last
    s += ClientFrame(0x89, "");                           // empty ping
    s += ClientFrame(0x89, std::string(125, '\x88'));     // the longest control payload
    // The literal is split after \xE8 because the b of "bye" is a hex digit and would be read into
    // the escape. The code is 0x03E8, which is 1000.
    s += ClientFrame(0x88, std::string("\x03\xE8" "bye", 5));  // close 1000 "bye"
    s += ClientFrame(0x89, "after close");                // never read
    return s;
}

// Ten frames give four events: data frames and the pong pass without one, and the ping after the
// Close is not reached.
const std::vector<Event> kMixedEvents = {
    {ClientFrameEvent::Ping, "hello"},
    {ClientFrameEvent::Ping, ""},
    {ClientFrameEvent::Ping, std::string(125, '\x88')},
    {ClientFrameEvent::Close, std::string("\x03\xE8" "bye", 5), 1000},
};

TEST(ClientFrameReader, SameEventsWhateverTheChunks) {
    const std::string stream = MixedStream();
    EXPECT_EQ(FeedInChunks(stream, {stream.size()}), kMixedEvents);
    // A client header is at most 14 bytes: 2 fixed, 8 of length and 4 of mask. Chunks this small
    // therefore also split lengths and mask keys between calls.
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
    // A payload of 70000 forces the 64-bit length, and the first 14 bytes are exactly that frame's
    // header. Byte 2 is the most significant byte of the length, so 0x80 there sets the top bit,
    // which the protocol forbids.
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
        // The good text puts the reader past an ordinary frame first. Were the bad frame let
        // through, the Ping behind it would be collected, or nothing at all, and the checks below
        // would fail.
        const std::string stream = ClientFrame(0x81, "fine") + c.frame + ClientFrame(0x89, "x");
        for (std::size_t chunk : {std::size_t{1}, stream.size()}) {
            auto events = FeedInChunks(stream, {chunk});
            ASSERT_EQ(events.size(), 1u) << c.name;
            EXPECT_EQ(events[0].event, ClientFrameEvent::Violation) << c.name << " " << chunk;
            EXPECT_EQ(events[0].code, 1002) << c.name;
        }
    }
}

// What each Close and each sequence of data frames gets in answer: the
// client's code back, an empty Close back, or the end with 1002 (a rule
// broken) or 1007 (text that is not UTF-8). Every stream ends in a Ping, so
// a stream that must go on shows it by its Pong.
TEST(ClientFrameReader, ClosePayloadsAndFragmentsTable) {
    const auto close = [](std::uint16_t code, std::string reason = "") {
        return ClientFrame(0x88, std::string{static_cast<char>(code >> 8), static_cast<char>(code)} + reason);
    };
    // This is the Ping that the loop below appends to each stream. It can come first only if
    // nothing before it ended the stream or was itself a Ping.
    const Event goesOn{ClientFrameEvent::Ping, "end", 0};
    const auto closed = [](std::uint16_t code, std::string payload) {
        return Event{ClientFrameEvent::Close, std::move(payload), code};
    };
    const auto failed = [](std::uint16_t code) { return Event{ClientFrameEvent::Violation, "", code}; };
    const auto code = [](std::uint16_t c) { return std::string{static_cast<char>(c >> 8), static_cast<char>(c)}; };
    const std::string euro = "\xE2\x82\xAC";  // U+20AC, three bytes
    struct Case {
        const char* name;
        std::string stream;
        Event answer;
    };
    // The longest reason is 123 bytes, as the code's 2 bring the payload to the limit of 125. The
    // malformed texts break different rules: E0 80 AF spells a slash in three bytes, ED A0 80
    // would be U+D800, and F4 90 80 80 would be U+110000. An invalid byte has to fail at once,
    // even in a fragment whose message is never finished, and a text message must not inherit a
    // half character from a binary one.
    const Case cases[] = {
        // Close payloads.
        {"empty close", ClientFrame(0x88, ""), closed(0, "")},
        {"1000", close(1000), closed(1000, code(1000))},
        {"1000 with a reason", close(1000, "bye " + euro), closed(1000, code(1000) + "bye " + euro)},
        {"1001", close(1001), closed(1001, code(1001))},
        {"1003", close(1003), closed(1003, code(1003))},
        {"1007", close(1007), closed(1007, code(1007))},
        {"1014", close(1014), closed(1014, code(1014))},
        {"3000", close(3000), closed(3000, code(3000))},
        {"4999", close(4999), closed(4999, code(4999))},
        {"0", close(0), failed(1002)},
        {"999", close(999), failed(1002)},
        {"1004 (reserved)", close(1004), failed(1002)},
        {"1005 (no code: never on the wire)", close(1005), failed(1002)},
        {"1006 (abnormal: never on the wire)", close(1006), failed(1002)},
        {"1015 (TLS: never on the wire)", close(1015), failed(1002)},
        {"1016", close(1016), failed(1002)},
        {"2999", close(2999), failed(1002)},
        {"5000", close(5000), failed(1002)},
        {"65535", close(65535), failed(1002)},
        {"one byte", ClientFrame(0x88, "\x03"), failed(1002)},
        {"reason not UTF-8", close(1000, "\xFF"), failed(1007)},
        {"reason cut inside a character", close(1000, euro.substr(0, 2)), failed(1007)},
        {"reason with a surrogate", close(1000, "\xED\xA0\x80"), failed(1007)},
        {"longest close", close(1000, std::string(123, 'r')), closed(1000, code(1000) + std::string(123, 'r'))},
        // Fragments.
        {"text in three fragments", ClientFrame(0x01, "a") + ClientFrame(0x00, "b") + ClientFrame(0x80, "c"), goesOn},
        {"pings between fragments",
         ClientFrame(0x02, "a") + ClientFrame(0x89, "x") + ClientFrame(0x00, "b") + ClientFrame(0x8A, "") +
             ClientFrame(0x80, "c"),
         Event{ClientFrameEvent::Ping, "x", 0}},
        {"empty fragments", ClientFrame(0x01, "") + ClientFrame(0x00, "") + ClientFrame(0x80, ""), goesOn},
        {"continuation with no message", ClientFrame(0x80, "c"), failed(1002)},
        {"continuation after a whole message", ClientFrame(0x81, "a") + ClientFrame(0x80, "c"), failed(1002)},
        {"unfinished continuation with no message", ClientFrame(0x00, "c"), failed(1002)},
        {"text inside a fragmented message", ClientFrame(0x01, "a") + ClientFrame(0x81, "b"), failed(1002)},
        {"binary inside a fragmented text", ClientFrame(0x01, "a") + ClientFrame(0x82, "b"), failed(1002)},
        {"text inside a fragmented binary", ClientFrame(0x02, "a") + ClientFrame(0x01, "b"), failed(1002)},
        {"a new message after the last fragment", ClientFrame(0x01, "a") + ClientFrame(0x80, "b") + ClientFrame(0x81, "c"), goesOn},
        // UTF-8 of text messages, checked across fragments.
        {"a character split over fragments",
         ClientFrame(0x01, euro.substr(0, 1)) + ClientFrame(0x00, euro.substr(1, 1)) + ClientFrame(0x80, euro.substr(2)),
         goesOn},
        {"four-byte character", ClientFrame(0x81, "\xF0\x9F\x9B\xAB"), goesOn},
        {"U+10FFFF", ClientFrame(0x81, "\xF4\x8F\xBF\xBF"), goesOn},
        {"message ends inside a character", ClientFrame(0x01, euro.substr(0, 2)) + ClientFrame(0x80, ""), failed(1007)},
        {"single frame ends inside a character", ClientFrame(0x81, euro.substr(0, 1)), failed(1007)},
        {"invalid byte in the first fragment, rest never sent", ClientFrame(0x01, "ok\xC0\xAF"), failed(1007)},
        {"overlong", ClientFrame(0x81, "\xE0\x80\xAF"), failed(1007)},
        {"surrogate", ClientFrame(0x81, "\xED\xB0\x80"), failed(1007)},
        {"above U+10FFFF", ClientFrame(0x81, "\xF4\x90\x80\x80"), failed(1007)},
        {"F5", ClientFrame(0x81, "\xF5\x80\x80\x80"), failed(1007)},
        {"stray continuation byte", ClientFrame(0x81, "a\x80"), failed(1007)},
        {"binary is not UTF-8 and need not be", ClientFrame(0x82, "\xFF\xC0"), goesOn},
        {"a character split between binary and text", ClientFrame(0x82, "\xE2") + ClientFrame(0x81, "\x82\xAC"), failed(1007)},
    };
    for (const Case& c : cases) {
        const std::string stream = c.stream + ClientFrame(0x89, "end");
        for (std::size_t chunk : {std::size_t{1}, std::size_t{3}, stream.size()}) {
            auto events = FeedInChunks(stream, {chunk});
            ASSERT_FALSE(events.empty()) << c.name;
            EXPECT_EQ(events.front(), c.answer) << c.name << ", chunks of " << chunk;
            const bool ends = c.answer.event != ClientFrameEvent::Ping;
            // A stream that ended gives one event, as does one whose first Ping is "end". One that
            // starts with the Ping "x" gives that and the appended one, hence 2.
            EXPECT_EQ(events.size(), ends ? 1u : c.answer.payload == "end" ? 1u : 2u) << c.name;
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
    // The empty Close is 2 bytes of header and 4 of mask; the Ping behind it stays unconsumed.
    EXPECT_EQ(first.consumed, 6u);
    auto again = FeedClientFrames(r, p + first.consumed, close.size() - first.consumed);
    EXPECT_EQ(again.event, ClientFrameEvent::Close);
    EXPECT_EQ(again.consumed, 0u);
}

}  // namespace
