// Text pieces of the telemetry message: numbers with a fixed count of decimals
// and JSON string literals. Both are exact and allocation-free in the manner of
// std::to_chars, so the encoder can write a whole message into one buffer.
#pragma once
#include <string>
#include <string_view>

namespace vantorra {

// Enough room for any 32-bit float widened to 64 bits with up to 4 decimals:
// "-", 39 integer digits, ".", 4 decimals (45), rounded up.
constexpr int kFixedTextMax = 64;

// Writes value with exactly `decimals` digits after a "." into [first, last)
// and returns the end of what it wrote, or nullptr when the range is too small.
// Any finite double, DBL_MAX and the subnormals included, with any count of
// decimals: the bytes std::to_chars writes in fixed form with that precision.
// Correctly rounded on the exact binary value (exact halves go to the even
// digit), the sign kept for a negative zero, no exponent or grouping,
// independent of the process locale and of the rounding mode.
// A not-a-number or an infinity is written "null", as JSON has no word for it.
// A negative count of decimals is taken as 0.
char* FormatFixed(char* first, char* last, double value, int decimals);

// Appends text as a JSON string literal, quotation marks included, to out.
// The result is always valid JSON and valid UTF-8, whatever the bytes:
//  - quotation mark, backslash, line feed and carriage return become \" \\ \n \r;
//  - every other byte below 0x20 becomes \u00XX (lower-case hex);
//  - each maximal ill-formed UTF-8 subsequence becomes U+FFFD (EF BF BD), as
//    WHATWG decoders count them, so a client decodes what we meant;
//  - everything else, well-formed multi-byte sequences and 0x7F included, is
//    copied unchanged.
// At most 6 bytes are appended per input byte, plus the two quotation marks.
void JsonQuote(std::string_view text, std::string& out);
std::string JsonQuote(std::string_view text);

}  // namespace vantorra
