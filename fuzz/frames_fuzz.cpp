// The client-frame reader fed a byte stream in arbitrary chunks, as recv
// hands it over. Input: byte 0's low two bits say how many chunk sizes follow
// (1 to 4, each size being the byte plus one, used in turn); the rest is the
// stream. What the reader reports (each Ping and Close with its unmasked
// payload and the code of our answer, or the violation that ends the
// connection with its code) must not depend on the chunking, and must match a
// plain reading of the rules: every frame masked, no reserved bit, a known
// opcode, control frames unfragmented with at most 125 bytes, a Close with no
// payload or at least its two-byte code, a 64-bit length below 2^63 (all
// 1002); continuations only inside a fragmented message, no new message
// inside one (1002); text valid UTF-8 across its fragments, known at the
// first byte that breaks it (1007); a Close's code one that may be sent
// (1002) and its reason UTF-8 (1007).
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
    unsigned code;
    bool operator==(const Event& o) const {
        return kind == o.kind && payload == o.payload && code == o.code;
    }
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
            Event e{step.event, {}, 0};
            if (step.event == ClientFrameEvent::Ping || step.event == ClientFrameEvent::Close)
                e.payload.assign(reader.control, reader.control + reader.controlLength);
            if (step.event != ClientFrameEvent::Ping) e.code = reader.closeCode;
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

// UTF-8 judged by code points, not by the reader's byte ranges: a text is
// still good when every whole character in it decodes to a scalar value in
// its shortest form, and a last character cut short could still become one
// (some completion lies in the range its length must encode).
bool Utf8StillGood(const std::vector<std::uint8_t>& t, bool whole) {
    std::size_t i = 0;
    while (i < t.size()) {
        const std::uint8_t b = t[i];
        std::size_t n;
        std::uint32_t cp, lowest;
        if (b < 0x80) { ++i; continue; }
        if ((b & 0xE0) == 0xC0) { n = 2; cp = b & 0x1F; lowest = 0x80; }
        else if ((b & 0xF0) == 0xE0) { n = 3; cp = b & 0x0F; lowest = 0x800; }
        else if ((b & 0xF8) == 0xF0) { n = 4; cp = b & 0x07; lowest = 0x10000; }
        else return false;
        std::size_t have = 1;
        while (have < n && i + have < t.size()) {
            if ((t[i + have] & 0xC0) != 0x80) return false;
            cp = cp << 6 | (t[i + have] & 0x3F);
            ++have;
        }
        // The smallest and largest values the missing bytes could give.
        std::uint32_t lo = cp, hi = cp;
        for (std::size_t k = have; k < n; ++k) {
            lo = lo << 6;
            hi = hi << 6 | 0x3F;
        }
        if (have < n && whole) return false;
        const bool surrogatesOnly = lo >= 0xD800 && hi <= 0xDFFF;
        if (hi < lowest || lo > 0x10FFFF || surrogatesOnly) return false;
        if (have == n && ((cp >= 0xD800 && cp <= 0xDFFF) || cp < lowest)) return false;
        i += have;
    }
    return true;
}

bool MaySend(unsigned code) {
    return (code >= 1000 && code <= 1003) || (code >= 1007 && code <= 1014) ||
           (code >= 3000 && code <= 4999);
}

// The rules, read plainly, over the whole stream at once. A violation is
// known as soon as the bytes that break the rule have come: the first two
// for bits, opcode, mask, control length and fragments, the whole header for
// the 64-bit length, the byte that breaks a text's UTF-8.
std::vector<Event> Reference(const std::uint8_t* d, std::size_t n) {
    std::vector<Event> events;
    const auto violation = [&](unsigned code) {
        events.push_back({ClientFrameEvent::Violation, {}, code});
        return events;
    };
    bool inMessage = false, text = false;
    std::vector<std::uint8_t> message;  // the text message so far, unmasked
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
        if (rsv != 0 || !known || !masked) return violation(1002);
        if (control && (!fin || len7 > 125)) return violation(1002);
        if (op == 8 && len7 == 1) return violation(1002);
        if (op == 0 && !inMessage) return violation(1002);
        if ((op == 1 || op == 2) && inMessage) return violation(1002);
        if (op == 1 || op == 2) {
            text = op == 1;
            message.clear();
        }
        if (!control) inMessage = !fin;
        const std::size_t ext = len7 == 126 ? 2 : len7 == 127 ? 8 : 0;
        const std::size_t head = 2 + ext + 4;
        if (n - i < head) return events;
        std::uint64_t len = len7;
        if (ext != 0) {
            len = 0;
            for (std::size_t k = 0; k < ext; ++k) len = (len << 8) | d[i + 2 + k];
        }
        if (len >> 63) return violation(1002);
        const std::uint8_t* mask = d + i + 2 + ext;
        const std::uint8_t* payload = d + i + head;
        const std::size_t here = n - i - head < len ? n - i - head : static_cast<std::size_t>(len);
        if (!control && text) {
            for (std::size_t k = 0; k < here; ++k) message.push_back(payload[k] ^ mask[k % 4]);
            if (!Utf8StillGood(message, false)) return violation(1007);
        }
        if (here < len) return events;
        if (op == 8 || op == 9) {
            Event e{op == 8 ? ClientFrameEvent::Close : ClientFrameEvent::Ping, {}, 0};
            for (std::size_t k = 0; k < len; ++k) e.payload.push_back(payload[k] ^ mask[k % 4]);
            if (op == 8) {
                if (len >= 2) {
                    const unsigned code = unsigned{e.payload[0]} << 8 | e.payload[1];
                    if (!MaySend(code)) return violation(1002);
                    if (!Utf8StillGood({e.payload.begin() + 2, e.payload.end()}, true))
                        return violation(1007);
                    e.code = code;
                }
                events.push_back(e);
                return events;
            }
            events.push_back(e);
        }
        if (!control && fin && text && !Utf8StillGood(message, true)) return violation(1007);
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
