// JsonQuote on any bytes must give one valid JSON string in valid UTF-8 that
// decodes to what a WHATWG decoder makes of the input: a browser, Node or
// Python client drops the connection on invalid UTF-8 and JSON.parse throws
// the message away on a raw control byte. The checks below are written from
// those rules, not from the code under test.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "check.h"
#include "telemetry/format.h"

namespace {

// The UTF-8 decoder of the WHATWG Encoding Standard: each maximal ill-formed
// subsequence becomes one U+FFFD. Returns the code points; counts the errors.
std::vector<std::uint32_t> DecodeUtf8(std::string_view s, int* errors) {
    std::vector<std::uint32_t> out;
    std::uint32_t cp = 0;
    int needed = 0, seen = 0;
    unsigned lower = 0x80, upper = 0xBF;
    *errors = 0;
    std::size_t i = 0;
    while (i < s.size()) {
        const unsigned b = static_cast<unsigned char>(s[i]);
        if (needed == 0) {
            ++i;
            if (b <= 0x7F) {
                out.push_back(b);
            } else if (b >= 0xC2 && b <= 0xDF) {
                needed = 1;
                cp = b & 0x1F;
            } else if (b >= 0xE0 && b <= 0xEF) {
                if (b == 0xE0) lower = 0xA0;
                if (b == 0xED) upper = 0x9F;
                needed = 2;
                cp = b & 0x0F;
            } else if (b >= 0xF0 && b <= 0xF4) {
                if (b == 0xF0) lower = 0x90;
                if (b == 0xF4) upper = 0x8F;
                needed = 3;
                cp = b & 0x07;
            } else {
                out.push_back(0xFFFD);
                ++*errors;
            }
            continue;
        }
        if (b < lower || b > upper) {
            // The byte is not consumed: it starts afresh.
            cp = 0;
            needed = seen = 0;
            lower = 0x80;
            upper = 0xBF;
            out.push_back(0xFFFD);
            ++*errors;
            continue;
        }
        ++i;
        lower = 0x80;
        upper = 0xBF;
        cp = (cp << 6) | (b & 0x3F);
        if (++seen == needed) {
            out.push_back(cp);
            cp = 0;
            needed = seen = 0;
        }
    }
    if (needed != 0) {
        out.push_back(0xFFFD);
        ++*errors;
    }
    return out;
}

void AppendUtf8(std::uint32_t cp, std::string& out) {
    if (cp < 0x80) {
        out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
}

// The bytes the message must carry: the four short escapes, \u00xx in lower
// case for the other control characters, everything else as UTF-8.
std::string Expected(std::string_view in) {
    int errors = 0;
    std::string out = "\"";
    for (std::uint32_t cp : DecodeUtf8(in, &errors)) {
        switch (cp) {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            default:
                if (cp < 0x20) {
                    static const char hex[] = "0123456789abcdef";
                    out += "\\u00";
                    out.push_back(hex[cp >> 4]);
                    out.push_back(hex[cp & 0xF]);
                } else {
                    AppendUtf8(cp, out);
                }
        }
    }
    return out + "\"";
}

int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// One JSON string token (RFC 8259 section 7) spanning all of s, decoded to
// code points; false when it is not one.
bool ParseJsonString(std::string_view s, std::vector<std::uint32_t>* out) {
    if (s.size() < 2 || s.front() != '"' || s.back() != '"') return false;
    int errors = 0;
    const std::vector<std::uint32_t> cps = DecodeUtf8(s.substr(1, s.size() - 2), &errors);
    if (errors != 0) return false;
    for (std::size_t i = 0; i < cps.size(); ++i) {
        const std::uint32_t c = cps[i];
        if (c == '"' || c < 0x20) return false;  // unescaped quote, raw control character
        if (c != '\\') {
            out->push_back(c);
            continue;
        }
        if (++i == cps.size()) return false;
        switch (cps[i]) {
            case '"': out->push_back('"'); break;
            case '\\': out->push_back('\\'); break;
            case '/': out->push_back('/'); break;
            case 'b': out->push_back('\b'); break;
            case 'f': out->push_back('\f'); break;
            case 'n': out->push_back('\n'); break;
            case 'r': out->push_back('\r'); break;
            case 't': out->push_back('\t'); break;
            case 'u': {
                if (i + 4 >= cps.size()) return false;
                std::uint32_t v = 0;
                for (int k = 1; k <= 4; ++k) {
                    const int d = cps[i + k] < 0x80 ? HexDigit(static_cast<char>(cps[i + k])) : -1;
                    if (d < 0) return false;
                    v = v * 16 + static_cast<std::uint32_t>(d);
                }
                i += 4;
                out->push_back(v);  // the encoder never writes surrogates
                break;
            }
            default: return false;
        }
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view in(reinterpret_cast<const char*>(data), size);

    // Appends, leaving what the buffer held.
    std::string out = "prefix";
    vantorra::JsonQuote(in, out);
    FUZZ_CHECK(out.compare(0, 6, "prefix") == 0);
    const std::string_view quoted = std::string_view(out).substr(6);
    FUZZ_CHECK(quoted.size() <= 2 + 6 * size);

    // Valid UTF-8 throughout, and one JSON string token.
    int errors = 0;
    DecodeUtf8(quoted, &errors);
    FUZZ_CHECK(errors == 0);
    std::vector<std::uint32_t> decoded;
    FUZZ_CHECK(ParseJsonString(quoted, &decoded));

    // It reads back as the WHATWG decoding of the input, written exactly so.
    int inputErrors = 0;
    FUZZ_CHECK(decoded == DecodeUtf8(in, &inputErrors));
    FUZZ_CHECK(quoted == Expected(in));

    // The returning form writes the same bytes.
    FUZZ_CHECK(vantorra::JsonQuote(in) == quoted);
    return 0;
}
