// The handshake request reader on any bytes, whole and as they would trickle
// in over TCP. Its answer must not depend on how the bytes were split, nor on
// the hint of how far an earlier call had looked, and it must agree with a
// plain reading of the rules: the headers end at the first blank line within
// 16 KiB (past it: refused without a word); a request that is not a GET with
// an Upgrade list naming websocket, or has no key, is no WebSocket request
// (400); a first Sec-WebSocket-Version other than 13 is the wrong version
// (426); otherwise the first header line whose name is Sec-WebSocket-Key, in
// any letter case, holds the key, without the blanks around it. The request
// line's target is kept in every answered case.
#include <cstddef>
#include <cstdint>
#include <algorithm>
#include <cstring>
#include <string>
#include <string_view>

#include "check.h"
#include "server/handshake.h"

namespace {

using vantorra::HandshakeRequest;
using vantorra::HandshakeStatus;

bool Same(const HandshakeRequest& a, const HandshakeRequest& b) {
    if (a.status != b.status) return false;
    if (a.status == HandshakeStatus::NeedMore || a.status == HandshakeStatus::Refused) return true;
    return a.keyBegin == b.keyBegin && a.keyLength == b.keyLength && a.end == b.end &&
           a.targetBegin == b.targetBegin && a.targetLength == b.targetLength;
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
    r.end = blank + 4;
    const std::string_view head = in.substr(0, blank + 2);  // every line with its "\r\n"
    const std::string_view requestLine = head.substr(0, head.find("\r\n"));
    const std::size_t sp = requestLine.find(' ');
    const bool get = requestLine.substr(0, sp) == "GET";
    if (sp != std::string_view::npos) {
        const std::string_view rest = requestLine.substr(sp + 1);
        r.targetBegin = sp + 1;
        r.targetLength = rest.substr(0, rest.find(' ')).size();
    }
    const auto lower = [](std::string_view v) {
        std::string out(v);
        for (char& c : out) c = Lower(c);
        return out;
    };
    const auto trim = [](std::string_view v) {
        while (!v.empty() && (v.front() == ' ' || v.front() == '\t')) v.remove_prefix(1);
        while (!v.empty() && (v.back() == ' ' || v.back() == '\t')) v.remove_suffix(1);
        return v;
    };
    bool upgrade = false, key = false, version = false, wrongVersion = false;
    std::size_t at = requestLine.size() + 2;
    while (at < head.size()) {
        const std::size_t eol = head.find("\r\n", at);
        const std::string_view line = head.substr(at, eol - at);
        const std::string name = lower(line.substr(0, line.find(':') == std::string_view::npos
                                                          ? line.size() : line.find(':') + 1));
        const std::string_view value = line.substr(std::min(line.size(), name.size()));
        if (name == "sec-websocket-key:" && !key) {
            key = true;
            const std::string_view v = trim(value);
            r.keyBegin = at + static_cast<std::size_t>(v.data() - line.data());
            r.keyLength = v.size();
        } else if (name == "upgrade:") {
            std::string_view list = value;
            while (!upgrade) {
                const std::size_t comma = list.find(',');
                upgrade = lower(trim(list.substr(0, comma))) == "websocket";
                if (comma == std::string_view::npos) break;
                list.remove_prefix(comma + 1);
            }
        } else if (name == "sec-websocket-version:" && !version) {
            version = true;
            wrongVersion = trim(value) != "13";
        }
        at = eol + 2;
    }
    if (!get || !upgrade) r.status = HandshakeStatus::NotWebSocket;
    else if (wrongVersion) r.status = HandshakeStatus::WrongVersion;
    else if (!key) r.status = HandshakeStatus::NotWebSocket;
    else r.status = HandshakeStatus::Accepted;
    if (r.status != HandshakeStatus::Accepted) r.keyBegin = r.keyLength = 0;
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
    if (whole.status == HandshakeStatus::NotWebSocket || whole.status == HandshakeStatus::WrongVersion) {
        FUZZ_CHECK(!vantorra::RefusalResponse(whole.status).empty());
    }
    return 0;
}
