#include "telemetry/format.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace vantorra {

namespace {

constexpr std::uint64_t kPowersOfTen[] = {1, 10, 100, 1000, 10000};

// Every value of the message is a 32-bit float: at most 24 significant bits.
// Scaled by 10^d for d <= 4 (at most 14 bits more) the product still fits in
// a double's 53 bits, so it is exact, and rounding it to an integer rounds the
// exact decimal expansion, as a correct "%.*f" does. Below 2^40 the scaled
// magnitude also fits an integer with room to spare. Everything else (a
// double that is no float, a huge value, more decimals) takes the exact path
// below. Not std::to_chars: its floating-point overloads came with GCC 11's
// libstdc++, and a plugin that calls them does not load on the many systems
// that ship an older one.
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

// ---- exact path -------------------------------------------------------------
//
// Any other finite double is written from its exact binary value
// m * 2^e (m < 2^53): the integer part as a big integer turned into decimal,
// the fraction as a big binary fraction multiplied out by powers of ten, each
// multiplication pushing the next digits out of its top. Only integer
// arithmetic, so neither the locale nor the rounding mode has a say, and the
// digits are those of the true value, as std::to_chars with a precision gives
// them. Nothing is allocated: the largest integer part (DBL_MAX, 309 digits)
// and the longest fraction (1074 bits, the smallest subnormal) fit fixed
// arrays. The message never comes here; this is for every other caller.

constexpr int kMantissaBits = 52;
constexpr int kExponentBias = 1075;  // value = m * 2^(field - bias) for a normal field
constexpr int kMaxFractionBits = 1074;
constexpr int kLimbBits = 32;
// 53 + 971 bits of integer, 1074 bits of fraction, each in 32-bit limbs.
constexpr int kMaxIntegerLimbs = (53 + 971 + kLimbBits - 1) / kLimbBits + 1;
constexpr int kMaxFractionLimbs = (kMaxFractionBits + kLimbBits - 1) / kLimbBits;
// DBL_MAX < 10^309, written nine digits at a time.
constexpr int kMaxIntegerDigits = 315;
constexpr std::uint32_t kBillion = 1000000000;
constexpr std::uint32_t kSmallPowersOfTen[] = {1,      10,      100,      1000,     10000,
                                              100000, 1000000, 10000000, 100000000, kBillion};

// Places the low bits of v, shifted left by `shift`, into limbs [0, count).
void PlaceBits(std::uint32_t* limbs, int count, std::uint64_t v, int shift) {
    const int index = shift / kLimbBits;
    const int bit = shift % kLimbBits;
    const std::uint64_t low = v << bit;
    const std::uint64_t high = bit == 0 ? 0 : v >> (64 - bit);
    const std::uint32_t parts[3] = {static_cast<std::uint32_t>(low),
                                    static_cast<std::uint32_t>(low >> 32),
                                    static_cast<std::uint32_t>(high)};
    for (int i = 0; i < 3; ++i) {
        if (index + i < count) limbs[index + i] = parts[i];
    }
}

// Writes the decimal digits of the integer m * 2^shift backwards, ending at
// `end`, and returns where they begin. At least one digit is written.
char* IntegerDigits(std::uint64_t m, int shift, char* end) {
    char* p = end;
    if (shift == 0) {
        do {
            *--p = static_cast<char>('0' + m % 10);
            m /= 10;
        } while (m != 0);
        return p;
    }
    std::uint32_t limbs[kMaxIntegerLimbs] = {};
    int count = shift / kLimbBits + 3;
    PlaceBits(limbs, count, m, shift);
    while (count > 0 && limbs[count - 1] == 0) --count;
    // Nine digits at a time: divide the whole number by 10^9, keep the rest.
    while (count > 0) {
        std::uint64_t rest = 0;
        for (int i = count - 1; i >= 0; --i) {
            const std::uint64_t cur = (rest << 32) | limbs[i];
            limbs[i] = static_cast<std::uint32_t>(cur / kBillion);
            rest = cur % kBillion;
        }
        while (count > 0 && limbs[count - 1] == 0) --count;
        auto chunk = static_cast<std::uint32_t>(rest);
        for (int i = 0; i < 9; ++i) {
            *--p = static_cast<char>('0' + chunk % 10);
            chunk /= 10;
        }
    }
    while (p < end - 1 && *p == '0') ++p;  // the top chunk's padding
    return p;
}

// A binary fraction f / 2^(32 * count), most significant limb last.
struct Fraction {
    std::uint32_t limbs[kMaxFractionLimbs];
    int count;
    int low;  // limbs below this one are zero and stay zero
};

// Multiplies the fraction by `factor` (at most 10^9) and returns the integer
// that comes out of its top: the next digits.
std::uint32_t NextDigits(Fraction& f, std::uint32_t factor) {
    std::uint64_t carry = 0;
    for (int i = f.low; i < f.count; ++i) {
        const std::uint64_t t = static_cast<std::uint64_t>(f.limbs[i]) * factor + carry;
        f.limbs[i] = static_cast<std::uint32_t>(t);
        carry = t >> 32;
    }
    while (f.low < f.count && f.limbs[f.low] == 0) ++f.low;
    return static_cast<std::uint32_t>(carry);
}

void WriteDigits(char* p, std::uint32_t chunk, int n) {
    for (int i = n - 1; i >= 0; --i) {
        p[i] = static_cast<char>('0' + chunk % 10);
        chunk /= 10;
    }
}

char* FormatExact(char* first, char* last, double value, int decimals) {
    std::uint64_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    const bool negative = (bits >> 63) != 0;
    const int field = static_cast<int>((bits >> kMantissaBits) & 0x7FF);
    std::uint64_t m = bits & ((std::uint64_t{1} << kMantissaBits) - 1);
    int e = 1 - kExponentBias;  // subnormal
    if (field != 0) {
        m |= std::uint64_t{1} << kMantissaBits;
        e = field - kExponentBias;
    }
    if (m == 0) {
        e = 0;
    } else {
        // An odd m makes the fraction as short as it can be: exactly -e digits.
        while ((m & 1) == 0 && e < 0) {
            m >>= 1;
            ++e;
        }
    }

    char integer[kMaxIntegerDigits + 1];
    char* const integer_end = integer + sizeof integer;
    const int fraction_bits = e < 0 ? -e : 0;
    std::uint64_t fraction = 0;
    char* integer_begin;
    if (e >= 0) {
        integer_begin = IntegerDigits(m, e, integer_end);
    } else if (fraction_bits < 64) {
        integer_begin = IntegerDigits(m >> fraction_bits, 0, integer_end);
        fraction = m & ((std::uint64_t{1} << fraction_bits) - 1);
    } else {
        integer_begin = IntegerDigits(0, 0, integer_end);
        fraction = m;
    }
    const std::ptrdiff_t integer_length = integer_end - integer_begin;

    // Everything is sized before anything is written; a carry out of the top
    // digit (9.9995 -> "10.000") may need one more place, checked then.
    const std::ptrdiff_t length =
        (negative ? 1 : 0) + integer_length + (decimals > 0 ? 1 + static_cast<std::ptrdiff_t>(decimals) : 0);
    if (last - first < length) return nullptr;
    char* p = first;
    if (negative) *p++ = '-';
    char* const digits_begin = p;
    std::memcpy(p, integer_begin, static_cast<std::size_t>(integer_length));
    p += integer_length;
    if (decimals > 0) *p++ = '.';

    // The fraction has exactly fraction_bits decimal digits; those beyond are
    // zeros, and only a count of decimals below it leaves anything to round.
    const int exact = decimals < fraction_bits ? decimals : fraction_bits;
    bool round_up = false;
    if (fraction_bits > 0) {
        Fraction f;
        f.count = (fraction_bits + kLimbBits - 1) / kLimbBits;
        std::memset(f.limbs, 0, sizeof f.limbs);
        PlaceBits(f.limbs, f.count, fraction, f.count * kLimbBits - fraction_bits);
        f.low = 0;
        while (f.low < f.count && f.limbs[f.low] == 0) ++f.low;
        int written = 0;
        while (written < exact && f.low < f.count) {
            const int n = exact - written < 9 ? exact - written : 9;
            WriteDigits(p + written, NextDigits(f, kSmallPowersOfTen[n]), n);
            written += n;
        }
        std::memset(p + written, '0', static_cast<std::size_t>(exact - written));
        if (f.low < f.count) {
            // What is left, against one half of the last written digit.
            const std::uint32_t top = f.limbs[f.count - 1];
            const std::uint32_t half = std::uint32_t{1} << 31;
            if (top != half) {
                round_up = top > half;
            } else {
                const bool above = f.low < f.count - 1;
                const char last_digit = exact > 0 ? p[exact - 1] : integer_end[-1];
                round_up = above || ((last_digit - '0') & 1) != 0;
            }
        }
    }
    p += exact;
    std::memset(p, '0', static_cast<std::size_t>(decimals - exact));
    p += decimals - exact;

    if (round_up) {
        char* q = p;
        while (q > digits_begin) {
            --q;
            if (*q == '.') continue;
            if (*q != '9') {
                ++*q;
                return p;
            }
            *q = '0';
        }
        // Every digit was a 9 and is now a 0: a 1 goes in front, which moves
        // the point one place to the right.
        if (last - p < 1) return nullptr;
        *digits_begin = '1';
        if (decimals > 0) {
            digits_begin[integer_length] = '0';
            digits_begin[integer_length + 1] = '.';
        }
        *p++ = '0';
    }
    return p;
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
    return FormatExact(first, last, value, decimals);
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
