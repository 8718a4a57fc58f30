// FormatFixed and JsonQuote: the two pieces every member of the message is
// made of, checked case by case against the texts a client must see.
#include <cfloat>
#include <charconv>
#include <clocale>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "telemetry/format.h"

namespace {

using vantorra::FormatFixed;
using vantorra::JsonQuote;

std::string Fixed(double value, int decimals) {
    char buffer[vantorra::kFixedTextMax];
    const char* end = FormatFixed(buffer, buffer + sizeof buffer, value, decimals);
    if (end == nullptr) return "<too small>";
    return std::string(buffer, static_cast<std::size_t>(end - buffer));
}

struct FixedCase {
    double value;
    int decimals;
    const char* text;
};

TEST(FormatFixed, WritesCorrectlyRoundedFixedDecimals) {
    const FixedCase cases[] = {
        // every decimal written, trailing zeros kept
        {0.0, 1, "0.0"},
        {1.0, 2, "1.00"},
        {121.5, 3, "121.500"},
        {1250.0, 1, "1250.0"},
        {0.5, 4, "0.5000"},
        // exact halves go to the even digit
        {0.125, 2, "0.12"},
        {0.375, 2, "0.38"},
        {-0.125, 2, "-0.12"},
        {2405.25, 1, "2405.2"},
        {2405.75, 1, "2405.8"},
        {68250.25, 1, "68250.2"},
        {2.5, 0, "2"},
        {3.5, 0, "4"},
        // the sign of a negative zero and of a negative value rounded to zero
        {-0.0, 1, "-0.0"},
        {-0.04, 1, "-0.0"},
        {-0.00004, 4, "-0.0000"},
        // carries through every digit
        {9.96, 1, "10.0"},
        {999.96, 1, "1000.0"},
        {-99.999, 2, "-100.00"},
        {0.99995, 4, "1.0000"},
        // large values in full, no exponent
        {1e10, 1, "10000000000.0"},
        {static_cast<double>(FLT_MAX), 4, "340282346638528859811704183484516925440.0000"},
        {static_cast<double>(-FLT_MAX), 4, "-340282346638528859811704183484516925440.0000"},
        {static_cast<double>(FLT_TRUE_MIN), 4, "0.0000"},
        // 32-bit values that only look halfway are judged on what they hold
        {static_cast<double>(201.35f), 1, "201.4"},   // 201.3500061...
        {static_cast<double>(0.45f), 1, "0.4"},       // 0.4499999881...
        {static_cast<double>(0.125f), 2, "0.12"},     // exactly representable: a true half
        {static_cast<double>(118.1f), 3, "118.100"},  // 118.09999847...
        {static_cast<double>(12345.0f / 100.0f), 3, "123.450"},
        {static_cast<double>(2.675f), 2, "2.67"},     // 2.6749999523...
        {static_cast<double>(1.005f), 2, "1.00"},     // 1.0049999952...
        {static_cast<double>(0.3021f), 4, "0.3021"},
        // a negative count is none
        {2.5, -3, "2"},
        // JSON has no word for these
        {std::numeric_limits<double>::quiet_NaN(), 1, "null"},
        {-std::numeric_limits<double>::quiet_NaN(), 2, "null"},
        {std::numeric_limits<double>::infinity(), 3, "null"},
        {-std::numeric_limits<double>::infinity(), 4, "null"},
    };
    for (const FixedCase& c : cases) {
        EXPECT_EQ(Fixed(c.value, c.decimals), c.text) << c.value << " with " << c.decimals;
    }
}

// The message's numbers take a shortcut through integer digits; it must give
// the very bytes the general conversion gives, for every kind of float: near
// exact halves, near carries, tiny, large, negative and negative zero.
TEST(FormatFixed, EveryFloatComesOutAsTheGeneralConversionWritesIt) {
    std::mt19937 random(20261222);
    std::vector<float> values = {0.0f, -0.0f, 1e-30f, -1e-30f, 1099511627775.0f, -1099511627775.0f,
                                 1099511627776.0f, 3e12f, 16777216.0f, 16777217.0f};
    for (int i = 0; i < 200000; ++i) {
        std::uint32_t bits = static_cast<std::uint32_t>(random());
        float f;
        std::memcpy(&f, &bits, sizeof f);
        if (std::isfinite(f)) values.push_back(f);
        // Halves and near-halves of every decimal place, where rounding decides.
        const int d = static_cast<int>(random() % 5);
        const float half = (static_cast<float>(random() % 2000000) + 0.5f) /
                           static_cast<float>(std::pow(10.0, d));
        values.push_back(half);
        values.push_back(std::nextafter(half, 0.0f));
        values.push_back(-std::nextafter(half, 1e30f));
    }
    for (float f : values) {
        for (int decimals = 0; decimals <= 4; ++decimals) {
            char expected[64];
            auto r = std::to_chars(expected, expected + sizeof expected, static_cast<double>(f),
                                   std::chars_format::fixed, decimals);
            ASSERT_EQ(r.ec, std::errc());
            ASSERT_EQ(Fixed(static_cast<double>(f), decimals), std::string(expected, r.ptr))
                << std::hexfloat << f << " with " << decimals;
        }
    }
}

TEST(FormatFixed, ReportsARangeTooSmallAndFillsOneThatFitsExactly) {
    char buffer[8];
    EXPECT_EQ(FormatFixed(buffer, buffer + 4, 10.0, 1), buffer + 4);
    EXPECT_EQ(std::string(buffer, 4), "10.0");
    EXPECT_EQ(FormatFixed(buffer, buffer + 3, 10.0, 1), nullptr);
    EXPECT_EQ(FormatFixed(buffer, buffer + 4, std::nan(""), 1), buffer + 4);
    EXPECT_EQ(std::string(buffer, 4), "null");
    EXPECT_EQ(FormatFixed(buffer, buffer + 3, std::nan(""), 1), nullptr);
}

struct QuoteCase {
    std::string_view in;
    std::string_view out;  // between the quotation marks
};

// Written as hex so the table reads byte for byte.
constexpr std::string_view kFFFD = "\xEF\xBF\xBD";

TEST(JsonQuote, EscapesAndReplacesSoEveryResultIsJsonAndUtf8) {
    using namespace std::string_view_literals;
    const QuoteCase cases[] = {
        {""sv, ""sv},
        {"Demo Works"sv, "Demo Works"sv},
        // the four short escapes
        {"Demo 737 \"Classic\""sv, "Demo 737 \\\"Classic\\\""sv},
        {"Liveries\\Demo Blue\\"sv, "Liveries\\\\Demo Blue\\\\"sv},
        {"a\r\nb"sv, "a\\r\\nb"sv},
        // every other control byte as \u00XX, lower-case hex
        {"\t"sv, "\\u0009"sv},
        {"\x01"sv, "\\u0001"sv},
        {"\x1f"sv, "\\u001f"sv},
        {"\x1b[0m"sv, "\\u001b[0m"sv},
        {"a\0b"sv, "a\\u0000b"sv},
        // DEL and the printable bytes pass
        {"\x7f"sv, "\x7f"sv},
        {" ~/'"sv, " ~/'"sv},
        // well-formed UTF-8 passes, the edges of each range included
        {"Z\xC3\xBCrich"sv, "Z\xC3\xBCrich"sv},                 // U+00FC
        {"\xC2\x80"sv, "\xC2\x80"sv},                           // U+0080
        {"\xDF\xBF"sv, "\xDF\xBF"sv},                           // U+07FF
        {"\xE0\xA0\x80"sv, "\xE0\xA0\x80"sv},                   // U+0800
        {"\xE2\x82\xAC"sv, "\xE2\x82\xAC"sv},                   // U+20AC
        {"\xED\x9F\xBF"sv, "\xED\x9F\xBF"sv},                   // U+D7FF
        {"\xEE\x80\x80"sv, "\xEE\x80\x80"sv},                   // U+E000
        {"\xEF\xBF\xBF"sv, "\xEF\xBF\xBF"sv},                   // U+FFFF
        {"\xF0\x90\x80\x80"sv, "\xF0\x90\x80\x80"sv},           // U+10000
        {"\xF0\x9D\x84\x9E"sv, "\xF0\x9D\x84\x9E"sv},           // U+1D11E
        {"\xF4\x8F\xBF\xBF"sv, "\xF4\x8F\xBF\xBF"sv},           // U+10FFFF
        // a lone continuation byte, and bytes that never start a character
        {"\x80"sv, kFFFD},
        {"a\xBF" "b"sv, "a\xEF\xBF\xBD" "b"sv},
        {"\xFE\xFF"sv, "\xEF\xBF\xBD\xEF\xBF\xBD"sv},
        // overlong forms: every byte its own subpart
        {"\xC0\x80"sv, "\xEF\xBF\xBD\xEF\xBF\xBD"sv},
        {"\xC1\xBF"sv, "\xEF\xBF\xBD\xEF\xBF\xBD"sv},
        {"\xE0\x80\xAF"sv, "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"sv},
        {"\xF0\x80\x80\x80"sv, "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"sv},
        // surrogates and code points above U+10FFFF
        {"\xED\xA0\x80"sv, "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"sv},
        {"\xED\xBF\xBF"sv, "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"sv},
        {"\xF4\x90\x80\x80"sv, "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"sv},
        {"\xF5\x80\x80\x80"sv, "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"sv},
        {"\xF8\x88\x80\x80\x80"sv,
         "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"sv},
        // a truncated character is one subpart, however much of it is there
        {"\xC3"sv, kFFFD},
        {"\xE2\x82"sv, kFFFD},
        {"\xF0\x9D\x84"sv, kFFFD},
        {"\xE2\x82" "A"sv, "\xEF\xBF\xBD" "A"sv},
        {"\xF0\x9D\x84" "x"sv, "\xEF\xBF\xBD" "x"sv},
        {"\xE2\x82\xAC\xE2"sv, "\xE2\x82\xAC\xEF\xBF\xBD"sv},
        {"\xF1\x80\xC3\xA9"sv, "\xEF\xBF\xBD\xC3\xA9"sv},
        // the byte that breaks a character is read again, escapes included
        {"\xC3\""sv, "\xEF\xBF\xBD\\\""sv},
        {"\xE2\x82\n"sv, "\xEF\xBF\xBD\\n"sv},
        {"\xE2\x82\x01"sv, "\xEF\xBF\xBD\\u0001"sv},
    };
    for (const QuoteCase& c : cases) {
        const std::string expected = "\"" + std::string(c.out) + "\"";
        EXPECT_EQ(JsonQuote(c.in), expected) << "input of " << c.in.size() << " bytes: " << ::testing::PrintToString(std::string(c.in));
    }
}

TEST(JsonQuote, AppendsToWhatTheBufferHolds) {
    std::string out = "{\"a\":";
    JsonQuote("x\xC3", out);
    EXPECT_EQ(out, "{\"a\":\"x\xEF\xBF\xBD\"");
}

// The decimal point must stay "." whatever locale the simulator or its other
// plugins set: "%.*f" and iostreams would follow it and write "5280,3".
class CommaPoint : public std::numpunct<char> {
protected:
    char do_decimal_point() const override { return ','; }
    char do_thousands_sep() const override { return '.'; }
    std::string do_grouping() const override { return "\3"; }
};

TEST(FormatFixed, KeepsThePointUnderACommaStreamLocale) {
    const std::locale before = std::locale::global(std::locale(std::locale::classic(), new CommaPoint));
    const std::string text = Fixed(5280.25, 2);
    std::locale::global(before);
    EXPECT_EQ(text, "5280.25");
}

TEST(FormatFixed, KeepsThePointUnderACommaProcessLocale) {
    const std::string before = std::setlocale(LC_ALL, nullptr);
    const char* names[] = {"de_DE.UTF-8", "de_DE.utf8", "de_DE", "fr_FR.UTF-8", "fr_FR.utf8",
                           "nl_NL.UTF-8", "ru_RU.UTF-8", "es_ES.UTF-8"};
    const char* chosen = nullptr;
    for (const char* name : names) {
        if (std::setlocale(LC_ALL, name) != nullptr && std::strcmp(std::localeconv()->decimal_point, ",") == 0) {
            chosen = name;
            break;
        }
    }
    if (chosen == nullptr) {
        std::setlocale(LC_ALL, before.c_str());
        GTEST_SKIP() << "no locale with a decimal comma is installed (see `locale -a`)";
    }
    char printed[32];
    std::snprintf(printed, sizeof printed, "%.2f", 5280.25);
    const std::string text = Fixed(5280.25, 2);
    std::setlocale(LC_ALL, before.c_str());
    EXPECT_STREQ(printed, "5280,25") << "the locale " << chosen << " should change printf";
    EXPECT_EQ(text, "5280.25");
}

}  // namespace
