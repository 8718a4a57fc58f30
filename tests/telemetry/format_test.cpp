// FormatFixed and JsonQuote: the two pieces every member of the message is
// made of, checked case by case against the texts a client must see.
#include <cfloat>
#include <charconv>
#include <clocale>
#include <cfenv>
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
// the very bytes the library's general conversion gives, for every kind of float: near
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

std::string Zeros(int n) { return std::string(static_cast<std::size_t>(n), '0'); }

// The integer DBL_MAX and the significant digits of the smallest subnormal,
// 2^-1074, whose expansion ends 751 digits after its 323 leading zeros.
const std::string kDblMax =
    "179769313486231570814527423731704356798070567525844996598917476803157260"
    "780028538760589558632766878171540458953514382464234321326889464182768467"
    "546703537516986049910576551282076245490090389328944075868508455133942304"
    "583236903222948165808559332123348274797826204144723168738177180919299881"
    "250404026184124858368";
const std::string kTrueMinDigits =
    "494065645841246544176568792868221372365059802614324764425585682500675507"
    "270208751865299836361635992379796564695445717730926656710355939796398774"
    "796010781878126300713190311404527845817167848982103688718636056998730723"
    "050006387409153564984387312473397273169615140031715385398074126238565591"
    "171026658556686768187039560310624931945271591492455329305456544401127480"
    "129709999541931989409080416563324524757147869014726780159355238611550134"
    "803526493472019379026810710749170333222684475333572083243193609238289345"
    "836806010601150616980975307834227731832924790498252473077637592724787465"
    "608477820373446969953364701797267771758512566055119913150489110145103786"
    "273816725095583738973359899366480994116420570263709027924276754456522908"
    "7538682506419718265533447265625";

struct LongCase {
    double value;
    int decimals;
    std::string text;
};

std::string FixedBig(double value, int decimals) {
    std::vector<char> buffer(2048);
    const char* end = FormatFixed(buffer.data(), buffer.data() + buffer.size(), value, decimals);
    if (end == nullptr) return "<too small>";
    return std::string(static_cast<const char*>(buffer.data()), end);
}

// What the message's shortcut does not take: doubles that are no float,
// magnitudes from 2^40 up, more than 4 decimals. The texts were worked out
// from each value's exact expansion, independently of any formatter.
TEST(FormatFixed, WritesTheExactExpansionOfAnyDouble) {
    const LongCase cases[] = {
        // the largest doubles and floats, every integer digit
        {DBL_MAX, 0, kDblMax},
        {DBL_MAX, 1, kDblMax + ".0"},
        {-DBL_MAX, 4, "-" + kDblMax + ".0000"},
        {static_cast<double>(FLT_MAX), 5, "340282346638528859811704183484516925440.00000"},
        {1099511627776.0, 4, "1099511627776.0000"},
        {9007199254740993.0, 1, "9007199254740992.0"},  // 2^53 + 1 is not a double
        {18446744073709551616.0, 2, "18446744073709551616.00"},
        {1e22, 0, "10000000000000000000000"},
        {1e23, 1, "99999999999999991611392.0"},
        // the smallest normal, the largest subnormal and the smallest subnormal
        {DBL_MIN, 4, "0.0000"},
        {-DBL_MIN, 307, "-0." + Zeros(307)},
        {DBL_MIN, 308, "0." + Zeros(307) + "2"},
        {std::nextafter(DBL_MIN, 0.0), 320, "0." + Zeros(307) + "2225073858507"},
        {DBL_TRUE_MIN, 4, "0.0000"},
        {DBL_TRUE_MIN, 323, "0." + Zeros(323)},
        {DBL_TRUE_MIN, 324, "0." + Zeros(323) + "5"},
        {DBL_TRUE_MIN, 1074, "0." + Zeros(323) + kTrueMinDigits},
        {DBL_TRUE_MIN, 1100, "0." + Zeros(323) + kTrueMinDigits + Zeros(26)},
        {-DBL_TRUE_MIN, 0, "-0"},
        {-DBL_TRUE_MIN, 6, "-0.000000"},
        // exact halves go to the even digit, at 2^40 and at every count of decimals
        {1099511627776.5, 0, "1099511627776"},
        {1099511627777.5, 0, "1099511627778"},
        {1099511627776.25, 1, "1099511627776.2"},
        {1099511627776.75, 1, "1099511627776.8"},
        {0.015625, 5, "0.01562"},
        {0.046875, 5, "0.04688"},
        {0.0078125, 6, "0.007812"},
        {123456.7890625, 6, "123456.789062"},
        {-123456.7890625, 6, "-123456.789062"},
        {9.5367431640625e-07, 19, "0.0000009536743164062"},  // 2^-20
        {9.5367431640625e-07, 20, "0.00000095367431640625"},
        // one step beside a half is no half, at decimals 1 to 4 and beyond
        {std::nextafter(0.25, 1.0), 1, "0.3"},
        {std::nextafter(0.25, 0.0), 1, "0.2"},
        {std::nextafter(0.125, 1.0), 2, "0.13"},
        {std::nextafter(0.375, 0.0), 2, "0.37"},
        {std::nextafter(-0.125, -1.0), 2, "-0.13"},
        {std::nextafter(0.0625, 1.0), 3, "0.063"},
        {std::nextafter(0.0625, 0.0), 3, "0.062"},
        {std::nextafter(0.03125, 1.0), 4, "0.0313"},
        {std::nextafter(0.09375, 0.0), 4, "0.0937"},
        {std::nextafter(0.015625, 1.0), 5, "0.01563"},
        {std::nextafter(0.0234375, 0.0), 6, "0.023437"},
        {std::nextafter(9.5367431640625e-07, 1.0), 19, "0.0000009536743164063"},
        {1.0 + DBL_EPSILON, 15, "1.000000000000000"},
        {1.0 + DBL_EPSILON, 16, "1.0000000000000002"},
        // decimal-looking halves judged on the double they are
        {2.675, 2, "2.67"},
        {1.005, 2, "1.00"},
        {9.9995, 3, "9.999"},
        {-0.0005, 3, "-0.001"},
        {0.1, 5, "0.10000"},
        {0.1, 60, "0.100000000000000005551115123125782702118158340454101562500000"},
        {47.462137, 4, "47.4621"},
        {5280.3000001, 1, "5280.3"},
        // carries through every digit, the point moving one place
        {9.99951, 3, "10.000"},
        {-9.99999, 4, "-10.0000"},
        {999999.9999999, 6, "1000000.000000"},
        {99.5000001, 0, "100"},
        {0.99999999, 7, "1.0000000"},
        {std::nextafter(9.5, 10.0), 0, "10"},
        // zeros keep their sign, tiny negatives too
        {-0.0, 5, "-0.00000"},
        {-0.0, 12, "-0.000000000000"},
        {0.0, 9, "0.000000000"},
        {-1e-300, 3, "-0.000"},
        {-0.0004, 3, "-0.000"},
    };
    for (const LongCase& c : cases) {
        EXPECT_EQ(FixedBig(c.value, c.decimals), c.text) << std::hexfloat << c.value << " with " << c.decimals;
    }
}

// Every other double and count of decimals against the library's conversion:
// random bit patterns over the whole range, exact halves (an odd multiple of
// 2^-(d+1) is a half at d decimals) and their neighbours, and counts of
// decimals far past the end of any expansion.
TEST(FormatFixed, EveryDoubleComesOutAsTheGeneralConversionWritesIt) {
    std::mt19937_64 random(20261224);
    struct Input {
        double value;
        int decimals;
    };
    std::vector<Input> inputs;
    for (int i = 0; i < 60000; ++i) {
        const std::uint64_t bits = random();
        double v;
        std::memcpy(&v, &bits, sizeof v);
        if (!std::isfinite(v)) continue;
        inputs.push_back({v, static_cast<int>(random() % 21)});
        inputs.push_back({v, static_cast<int>(random() % 1100)});
        // Magnitudes the message could meet, as doubles with few decimals.
        const double near = std::ldexp(static_cast<double>(random() >> 11), -static_cast<int>(random() % 60));
        inputs.push_back({(bits & 1) != 0 ? -near : near, static_cast<int>(random() % 8)});
        const int d = static_cast<int>(random() % 24);
        const double half = std::ldexp(static_cast<double>((random() >> 12) | 1), -(d + 1));
        inputs.push_back({half, d});
        inputs.push_back({std::nextafter(half, 0.0), d});
        inputs.push_back({-std::nextafter(half, 1e300), d});
    }
    inputs.push_back({1.0 / 3.0, 5000});
    inputs.push_back({-DBL_MAX, 3000});
    std::vector<char> expected(8192);
    std::vector<char> got(8192);
    for (const Input& in : inputs) {
        auto r = std::to_chars(expected.data(), expected.data() + expected.size(), in.value,
                               std::chars_format::fixed, in.decimals);
        ASSERT_EQ(r.ec, std::errc());
        const char* end = FormatFixed(got.data(), got.data() + got.size(), in.value, in.decimals);
        ASSERT_NE(end, nullptr);
        ASSERT_EQ(std::string_view(got.data(), static_cast<std::size_t>(end - got.data())),
                  std::string_view(expected.data(), static_cast<std::size_t>(r.ptr - expected.data())))
            << std::hexfloat << in.value << " with " << in.decimals;
    }
}

// The host owns the thread's rounding mode and may have changed it; the
// digits must not follow it.
TEST(FormatFixed, IgnoresTheRoundingModeInForce) {
    const double values[] = {0.125, -0.125, 2405.25, static_cast<double>(201.35f), static_cast<double>(0.45f),
                             9.96, -0.04, 0.015625, std::nextafter(0.375, 0.0), 1099511627776.5,
                             DBL_MAX, DBL_TRUE_MIN, 1.0 / 3.0, 9.99951};
    const int modes[] = {FE_UPWARD, FE_DOWNWARD, FE_TOWARDZERO};
    for (double v : values) {
        for (int decimals : {0, 1, 2, 3, 4, 6, 20}) {
            const std::string nearest = FixedBig(v, decimals);
            for (int mode : modes) {
                ASSERT_EQ(std::fesetround(mode), 0);
                const std::string text = FixedBig(v, decimals);
                std::fesetround(FE_TONEAREST);
                EXPECT_EQ(text, nearest) << std::hexfloat << v << " with " << decimals << " in mode " << mode;
            }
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
    // The exact path: a carry that adds a digit needs its place too.
    EXPECT_EQ(FormatFixed(buffer, buffer + 6, 9.99951, 3), buffer + 6);
    EXPECT_EQ(std::string(buffer, 6), "10.000");
    EXPECT_EQ(FormatFixed(buffer, buffer + 5, 9.99951, 3), nullptr);
    EXPECT_EQ(FormatFixed(buffer, buffer + 5, 1e20, 0), nullptr);
    EXPECT_EQ(FormatFixed(buffer, buffer + 8, 0.5, std::numeric_limits<int>::max()), nullptr);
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
