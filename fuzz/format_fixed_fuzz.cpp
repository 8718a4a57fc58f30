// FormatFixed on any double, any count of decimals up to past the end of the
// longest expansion, and any room: the bytes std::to_chars writes with that
// precision, nullptr exactly when they do not fit, and nothing written
// outside the range it was given.
#include <charconv>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "check.h"
#include "telemetry/format.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 11) return 0;
    std::uint64_t bits;
    std::memcpy(&bits, data, sizeof bits);
    double value;
    std::memcpy(&value, &bits, sizeof value);
    const int decimals = (data[8] | data[9] << 8) % 1200;
    const int slack = data[10] % 8 - 4;  // room from 4 short to 3 over

    char expected[2048];
    std::size_t want;
    if (std::isfinite(value)) {
        const std::to_chars_result r =
            std::to_chars(expected, expected + sizeof expected, value, std::chars_format::fixed, decimals);
        FUZZ_CHECK(r.ec == std::errc());
        want = static_cast<std::size_t>(r.ptr - expected);
    } else {
        std::memcpy(expected, "null", 4);
        want = 4;
    }

    // A heap block of exactly the room given, so that AddressSanitizer sees
    // any byte written past it.
    const std::ptrdiff_t room = static_cast<std::ptrdiff_t>(want) + slack;
    if (room < 0) return 0;
    std::vector<char> buffer(static_cast<std::size_t>(room));
    char* first = buffer.data();
    const char* end = vantorra::FormatFixed(first, first + room, value, decimals);
    if (slack < 0) {
        FUZZ_CHECK(end == nullptr);
        return 0;
    }
    FUZZ_CHECK(end == first + want);
    FUZZ_CHECK(std::memcmp(first, expected, want) == 0);
    return 0;
}
