// The client-frame reader fed a byte stream in arbitrary chunks, as recv
// hands it over. Input: byte 0's low two bits say how many chunk sizes follow
// (1 to 4, each size being the byte plus one, used in turn); the rest is the
// stream. What the reader reports (each Ping and Close with its unmasked
// payload, or the violation that ends the connection) must not depend on the
// chunking, and must match a plain reading of the framing rules: every frame
// masked, no reserved bit, a known opcode, control frames unfragmented with at
// most 125 bytes, a Close with no payload or at least its two-byte code, a
// 64-bit length below 2^63.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "check.h"
#include "server/connection.h"

namespace {

using vantorra::ClientFrameEvent;

struct Event {
    ClientFrameEvent kind;
    std::vector<std::uint8_t> payload;
    bool operator==(const Event& o) const { return kind == o.kind && payload == o.payload; }
};

// Feeds the stream in chunks of the given sizes, acting as the connection
// does: on an event, note it and feed the rest of the chunk.
std::vector<Event> Feed(const std::uint8_t* data, std::size_t size,
                        const std::vector<std::size_t>& chunks) {
    vantorra::ClientFrameReader reader{};
    std::vector<Event> events;
    std::size_t at = 0, turn = 0;
    while (at < size) {
        std::size_t len = chunks[turn++ % chunks.size()];
        if (len > size - at) len = size - at;
        const std::uint8_t* p = data + at;
        at += len;
        while (len > 0) {
            const vantorra::ClientFrameStep step = vantorra::FeedClientFrames(reader, p, len);
            FUZZ_CHECK(step.consumed <= len);
            if (step.event == ClientFrameEvent::None) {
                FUZZ_CHECK(step.consumed == len);
                break;
            }
            FUZZ_CHECK(reader.controlLength <= sizeof reader.control);
            Event e{step.event, {}};
            if (step.event == ClientFrameEvent::Ping || step.event == ClientFrameEvent::Close)
                e.payload.assign(reader.control, reader.control + reader.controlLength);
            events.push_back(e);
            if (step.event != ClientFrameEvent::Ping) {
                // The end: nothing more is taken, the same event repeats.
                const std::uint8_t more[3] = {0x89, 0x80, 0};
                const vantorra::ClientFrameStep again = vantorra::FeedClientFrames(reader, more, 3);
                FUZZ_CHECK(again.consumed == 0 && again.event == step.event);
                return events;
            }
            p += step.consumed;
            len -= step.consumed;
        }
    }
    return events;
}

// The rules, read plainly, over the whole stream at once. A violation is
// known as soon as the bytes that break the rule have come: the first two
// for bits, opcode, mask and control length, the whole header for the
// 64-bit length.
std::vector<Event> Reference(const std::uint8_t* d, std::size_t n) {
    std::vector<Event> events;
    const auto violation = [&] {
        events.push_back({ClientFrameEvent::Violation, {}});
        return events;
    };
    std::size_t i = 0;
    for (;;) {
        if (n - i < 2) return events;
        const bool fin = (d[i] & 0x80) != 0;
        const unsigned rsv = d[i] & 0x70;
        const unsigned op = d[i] & 0x0F;
        const bool masked = (d[i + 1] & 0x80) != 0;
        const unsigned len7 = d[i + 1] & 0x7F;
        const bool known = op <= 2 || (op >= 8 && op <= 10);
        const bool control = op >= 8;
        if (rsv != 0 || !known || !masked) return violation();
        if (control && (!fin || len7 > 125)) return violation();
        if (op == 8 && len7 == 1) return violation();
        const std::size_t ext = len7 == 126 ? 2 : len7 == 127 ? 8 : 0;
        const std::size_t head = 2 + ext + 4;
        if (n - i < head) return events;
        std::uint64_t len = len7;
        if (ext != 0) {
            len = 0;
            for (std::size_t k = 0; k < ext; ++k) len = (len << 8) | d[i + 2 + k];
        }
        if (len >> 63) return violation();
        const std::uint8_t* mask = d + i + 2 + ext;
        if (n - i - head < len) return events;
        const std::uint8_t* payload = d + i + head;
        if (op == 8 || op == 9) {
            Event e{op == 8 ? ClientFrameEvent::Close : ClientFrameEvent::Ping, {}};
            for (std::size_t k = 0; k < len; ++k) e.payload.push_back(payload[k] ^ mask[k % 4]);
            events.push_back(e);
            if (op == 8) return events;
        }
        i += head + static_cast<std::size_t>(len);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const std::size_t count = 1 + (data[0] & 3);
    if (size < 1 + count) return 0;
    std::vector<std::size_t> chunks;
    for (std::size_t k = 0; k < count; ++k) chunks.push_back(std::size_t{data[1 + k]} + 1);
    const std::uint8_t* stream = data + 1 + count;
    const std::size_t n = size - 1 - count;

    const std::vector<Event> expected = Reference(stream, n);
    FUZZ_CHECK(Feed(stream, n, chunks) == expected);
    FUZZ_CHECK(Feed(stream, n, {1}) == expected);
    FUZZ_CHECK(Feed(stream, n, {n == 0 ? 1 : n}) == expected);
    return 0;
}
