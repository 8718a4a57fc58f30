// The handshake request reader on any bytes, whole and as they would trickle
// in over TCP. Its answer must not depend on how the bytes were split, nor on
// the hint of how far an earlier call had looked, and it must agree with a
// plain reading of the rule: the headers end at the first blank line within
// 16 KiB; the first header line whose name is Sec-WebSocket-Key, in any
// letter case, holds the key, without the blanks around it.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "check.h"
#include "server/handshake.h"

namespace {

using vantorra::HandshakeRequest;
using vantorra::HandshakeStatus;

bool Same(const HandshakeRequest& a, const HandshakeRequest& b) {
    if (a.status != b.status) return false;
    if (a.status != HandshakeStatus::Accepted) return true;
    return a.keyBegin == b.keyBegin && a.keyLength == b.keyLength && a.end == b.end;
}

char Lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// The rule, read plainly, with string_view searches.
HandshakeRequest Reference(std::string_view in) {
    HandshakeRequest r;
    const std::string_view window = in.substr(0, vantorra::MaxRequestBytes);
    const std::size_t blank = window.find("\r\n\r\n");
    if (blank == std::string_view::npos) {
        r.status = in.size() >= vantorra::MaxRequestBytes ? HandshakeStatus::Refused
                                                          : HandshakeStatus::NeedMore;
        return r;
    }
    r.status = HandshakeStatus::Refused;
    const std::string_view head = in.substr(0, blank + 2);  // every line with its "\r\n"
    std::size_t at = head.find("\r\n") + 2;                  // after the request line
    constexpr std::string_view name = "sec-websocket-key:";
    while (at < head.size()) {
        const std::size_t eol = head.find("\r\n", at);
        const std::string_view line = head.substr(at, eol - at);
        bool match = line.size() >= name.size();
        for (std::size_t i = 0; match && i < name.size(); ++i) match = Lower(line[i]) == name[i];
        if (match) {
            std::size_t b = name.size(), e = line.size();
            while (b < e && (line[b] == ' ' || line[b] == '\t')) ++b;
            while (e > b && (line[e - 1] == ' ' || line[e - 1] == '\t')) --e;
            r.status = HandshakeStatus::Accepted;
            r.keyBegin = at + b;
            r.keyLength = e - b;
            r.end = blank + 4;
            return r;
        }
        at = eol + 2;
    }
    return r;
}

void CheckResponse(std::string_view key) {
    char out[vantorra::HandshakeResponseSize];
    vantorra::BuildHandshakeResponse(key, out);
    const std::string_view r(out, sizeof out);
    FUZZ_CHECK(r.substr(0, 34) == "HTTP/1.1 101 Switching Protocols\r\n");
    FUZZ_CHECK(r.substr(sizeof out - 4) == "\r\n\r\n");
    const std::string_view accept = r.substr(97, 28);
    for (std::size_t i = 0; i < 27; ++i) {
        const char c = accept[i];
        FUZZ_CHECK((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                   c == '+' || c == '/');
    }
    FUZZ_CHECK(accept[27] == '=');
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const char* text = reinterpret_cast<const char*>(data);
    const std::string_view in(text, size);

    const HandshakeRequest whole = vantorra::ReadHandshakeRequest(text, size, 0);
    FUZZ_CHECK(Same(whole, Reference(in)));
    if (whole.status == HandshakeStatus::Accepted) {
        FUZZ_CHECK(whole.end <= size && whole.end <= vantorra::MaxRequestBytes);
        FUZZ_CHECK(whole.keyBegin + whole.keyLength <= whole.end);
        CheckResponse(in.substr(whole.keyBegin, whole.keyLength));
    }

    // The same bytes as they might arrive: chunk sizes from the bytes
    // themselves, each call told how far the last one looked.
    std::size_t have = 0, scanned = 0;
    HandshakeRequest step;
    std::uint32_t h = 2166136261u;
    while (have < size) {
        h = (h ^ data[have]) * 16777619u;
        have += 1 + (h % 97 == 0 ? h % 4096 : h % 23);
        if (have > size) have = size;
        step = vantorra::ReadHandshakeRequest(text, have, scanned);
        // The hint saves work; it never changes the answer.
        FUZZ_CHECK(Same(step, vantorra::ReadHandshakeRequest(text, have, 0)));
        if (step.status != HandshakeStatus::NeedMore) break;
        scanned = have;
    }
    // A request decided early is decided the same way with every byte there.
    if (size > 0) FUZZ_CHECK(Same(step, whole));

    // A hint past the end is not to be trusted, and costs nothing.
    FUZZ_CHECK(Same(vantorra::ReadHandshakeRequest(text, size, size + 7), whole));
    return 0;
}
