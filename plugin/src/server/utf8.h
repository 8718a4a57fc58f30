// UTF-8 checked as it streams in: a text message's bytes arrive in frames
// and reads of any size, and are never kept, so the check carries only what
// the bytes so far leave open, in three bytes per connection.
#pragma once

#include <cstdint>

namespace vantorra {

// Zero-initialised ({}) it stands at the start of a text.
struct Utf8Check {
    std::uint8_t need;  // continuation bytes still due for the current character
    std::uint8_t lo;    // the range the next one must lie in: narrower than
    std::uint8_t hi;    //   80..BF right after some lead bytes (RFC 3629's table)
};

// Takes one byte; false once the text can no longer be valid UTF-8 (an
// overlong form, a surrogate, a code point above U+10FFFF, a stray or
// missing continuation byte), which is known at the byte that breaks it.
inline bool Utf8Take(Utf8Check& c, std::uint8_t b) {
    if (c.need != 0) {
        if (b < c.lo || b > c.hi) return false;
        --c.need;
        c.lo = 0x80;
        c.hi = 0xBF;
        return true;
    }
    if (b < 0x80) return true;
    c.lo = 0x80;
    c.hi = 0xBF;
    if (b >= 0xC2 && b <= 0xDF) {
        c.need = 1;
    } else if (b >= 0xE0 && b <= 0xEF) {
        c.need = 2;
        if (b == 0xE0) c.lo = 0xA0;  // below: overlong
        if (b == 0xED) c.hi = 0x9F;  // above: surrogates
    } else if (b >= 0xF0 && b <= 0xF4) {
        c.need = 3;
        if (b == 0xF0) c.lo = 0x90;  // below: overlong
        if (b == 0xF4) c.hi = 0x8F;  // above: past U+10FFFF
    } else {
        return false;  // a continuation byte with no lead, C0, C1, F5 to FF
    }
    return true;
}

// True when the text ends here whole: no character is left half done.
inline bool Utf8Complete(const Utf8Check& c) { return c.need == 0; }

}  // namespace vantorra
