#include "telemetry/format.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <system_error>

namespace vantorra {

namespace {

constexpr std::uint64_t kPowersOfTen[] = {1, 10, 100, 1000, 10000};

// Every value of the message is a 32-bit float: at most 24 significant bits.
// Scaled by 10^d for d <= 4 (at most 14 bits more) the product still fits in
// a double's 53 bits, so it is exact, and rounding it to an integer rounds the
// exact decimal expansion, as a correct "%.*f" does. Below 2^40 the scaled
// magnitude also fits an integer with room to spare. Everything else (a
// double that is no float, a huge value, more decimals) goes to to_chars.
constexpr double kFastLimit = 1099511627776.0;  // 2^40

char* FormatFloatFast(char* first, char* last, double value, int decimals) {
    const bool negative = std::signbit(value);
    const double scaled = std::fabs(value) * static_cast<double>(kPowersOfTen[decimals]);
    std::uint64_t units = static_cast<std::uint64_t>(scaled);  // toward zero
    const double rest = scaled - static_cast<double>(units);   // exact
    // Ties to the even digit, whatever rounding mode the host has set.
    if (rest > 0.5 || (rest == 0.5 && (units & 1) != 0)) ++units;

    // Digits from the last one backwards into a scratch buffer, then copied.
    char digits[32];
    char* d = digits + sizeof digits;
    for (int i = 0; i < decimals; ++i) {
        *--d = static_cast<char>('0' + units % 10);
        units /= 10;
    }
    if (decimals > 0) *--d = '.';
    do {
        *--d = static_cast<char>('0' + units % 10);
        units /= 10;
    } while (units != 0);
    if (negative) *--d = '-';  // also for -0.0 and a negative value rounded to zero
    const std::size_t n = static_cast<std::size_t>(digits + sizeof digits - d);
    if (static_cast<std::size_t>(last - first) < n) return nullptr;
    std::memcpy(first, d, n);
    return first + n;
}

}  // namespace

char* FormatFixed(char* first, char* last, double value, int decimals) {
    if (decimals < 0) decimals = 0;
    if (!std::isfinite(value)) {
        // JSON has no word for these; "nan" or "inf" would make a client's
        // JSON.parse throw away the whole message.
        static constexpr char kNull[] = "null";
        if (last - first < 4) return nullptr;
        std::memcpy(first, kNull, 4);
        return first + 4;
    }
    if (decimals <= 4 && std::fabs(value) < kFastLimit &&
        static_cast<double>(static_cast<float>(value)) == value) {
        return FormatFloatFast(first, last, value, decimals);
    }
    // to_chars with a precision rounds the exact binary value correctly (ties
    // to even) and never consults the locale, unlike "%.*f" under a comma locale.
    const std::to_chars_result r =
        std::to_chars(first, last, value, std::chars_format::fixed, decimals);
    if (r.ec != std::errc()) return nullptr;
    return r.ptr;
}

namespace {

constexpr char kReplacement[] = "\xEF\xBF\xBD";  // U+FFFD
constexpr char kHex[] = "0123456789abcdef";

void AppendEscaped(unsigned char c, std::string& out) {
    switch (c) {
        case '"': out.append("\\\"", 2); return;
        case '\\': out.append("\\\\", 2); return;
        case '\n': out.append("\\n", 2); return;
        case '\r': out.append("\\r", 2); return;
        default: {
            const char u[6] = {'\\', 'u', '0', '0', kHex[c >> 4], kHex[c & 0x0F]};
            out.append(u, 6);
            return;
        }
    }
}

}  // namespace

void JsonQuote(std::string_view text, std::string& out) {
    const unsigned char* p = reinterpret_cast<const unsigned char*>(text.data());
    const std::size_t n = text.size();
    out.push_back('"');
    // Bytes that pass unchanged are copied in runs; a run ends only where
    // something else has to be written.
    std::size_t run = 0;
    std::size_t i = 0;
    while (i < n) {
        const unsigned char c = p[i];
        if (c < 0x80) {
            if (c >= 0x20 && c != '"' && c != '\\') {
                ++i;
                continue;
            }
            out.append(text.data() + run, i - run);
            AppendEscaped(c, out);
            run = ++i;
            continue;
        }
        // The lead byte fixes how many continuation bytes follow and the range
        // of the first one; the narrowed ranges shut out overlong forms (E0, F0),
        // surrogates (ED) and code points above U+10FFFF (F4).
        std::size_t need = 0;
        unsigned char lo = 0x80, hi = 0xBF;
        if (c >= 0xC2 && c <= 0xDF) {
            need = 1;
        } else if (c == 0xE0) {
            need = 2;
            lo = 0xA0;
        } else if (c == 0xED) {
            need = 2;
            hi = 0x9F;
        } else if (c >= 0xE1 && c <= 0xEF) {
            need = 2;
        } else if (c == 0xF0) {
            need = 3;
            lo = 0x90;
        } else if (c == 0xF4) {
            need = 3;
            hi = 0x8F;
        } else if (c >= 0xF1 && c <= 0xF3) {
            need = 3;
        }
        std::size_t j = i + 1;
        if (need > 0) {
            std::size_t got = 0;
            while (got < need && j < n && p[j] >= lo && p[j] <= hi) {
                lo = 0x80;
                hi = 0xBF;
                ++j;
                ++got;
            }
            if (got == need) {
                i = j;
                continue;
            }
        }
        // An ill-formed sequence: the lead byte and the continuation bytes that
        // fitted so far are one maximal subpart, replaced by one U+FFFD. The byte
        // that broke it (if any) starts afresh. A lone continuation byte, C0, C1
        // and F5 to FF are each a subpart of their own.
        out.append(text.data() + run, i - run);
        out.append(kReplacement, 3);
        i = j;
        run = j;
    }
    out.append(text.data() + run, n - run);
    out.push_back('"');
}

std::string JsonQuote(std::string_view text) {
    std::string out;
    out.reserve(text.size() + 2);
    JsonQuote(text, out);
    return out;
}

}  // namespace vantorra
