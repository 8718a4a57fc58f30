// The row parser: each row the reader keeps, read exactly; every way a row
// can be broken named; the rows it does not use left alone.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "airports/apt_row.h"

namespace {

using vantorra::AptRow;
using vantorra::AptRowKind;
using vantorra::ParseAptFixed;
using vantorra::ParseAptRow;

// The result is the number times ten to the power of decimals, held as an integer: "299.925" with
// 2 decimals is 29992.5 hundredths and becomes 29993, and "-0.5" with none becomes -1.
TEST(AptFixed, ReadsDecimalsExactlyAndRoundsHalfAwayFromZero) {
    struct Case {
        const char* text;
        // The scaling counts towards the limit as well: "99999999999999" has 14 digits, but 7
        // decimals would make it 21, more than an int64 holds, so it is refused.
        int decimals;
        bool ok;
        // Compared for accepted texts alone; the zeros in the refused rows are fillers.
        std::int64_t value;
    } cases[] = {
        {"51.27959824", 7, true, 512795982},   // the 8th decimal 4: down
        {"51.27959825", 7, true, 512795983},   // 5: up
        {"-122.39341000", 7, true, -1223934100},
        {"006.74872017", 7, true, 67487202},
        {"+45", 2, true, 4500},
        {"45.", 2, true, 4500},
        {".5", 0, true, 1},
        {"-0.5", 0, true, -1},
        {"0", 7, true, 0},
        {"299.92", 2, true, 29992},
        {"299.925", 2, true, 29993},
        {"1.99999999999", 7, true, 20000000},
        {"123456789012345678", 0, true, 123456789012345678},
        {"1234567890123456789", 0, false, 0},  // past an int64's 18 safe digits
        {"99999999999999", 7, false, 0},
        {"", 2, false, 0},
        {"-", 2, false, 0},
        {".", 2, false, 0},
        {"1.2.3", 2, false, 0},
        {"1e5", 2, false, 0},
        {"0x10", 2, false, 0},
        {"12a", 2, false, 0},
        {"--1", 2, false, 0},
        {"nan", 2, false, 0},
        {"inf", 2, false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // A value no case expects, so a parser that reports success without storing a result is
        // caught.
        std::int64_t v = -7;
        EXPECT_EQ(ParseAptFixed(c.text, c.decimals, &v), c.ok);
        if (c.ok) {
            EXPECT_EQ(v, c.value);
        }
    }
}

// Lengths come out in centimetres and coordinates in units of 1e-7 degree, both as integers, so
// the checks can ask for exact equality.
TEST(AptRow, TheRowsTheReaderKeepsAreReadWhole) {
    // The closing carriage return is what a CR LF file leaves on a line once it is split at the
    // newline; it must not disturb the last field.
    const AptRow land = ParseAptRow(
        "100 45.00 2 0 0.25 1 2 1 05R 51.27959824 006.75198984 299.92 0.00 3 0 0 0 "
        "23L 51.29589844 006.78622007 299.92 0.00 3 0 0 0\r");
    ASSERT_EQ(land.kind, AptRowKind::LandRunway) << land.reason;
    EXPECT_EQ(land.width_cm, 4500);
    EXPECT_EQ(land.ends[0].designator, "05R");
    EXPECT_EQ(land.ends[0].lat_e7, 512795982);
    EXPECT_EQ(land.ends[0].lon_e7, 67519898);
    EXPECT_EQ(land.ends[0].displaced_cm, 29992);
    EXPECT_EQ(land.ends[1].designator, "23L");
    EXPECT_EQ(land.ends[1].lat_e7, 512958984);
    // 6.78622007 is 67862200.7 units and rounds up, while the first end's 6.75198984 is 67519898.4
    // and rounds down.
    EXPECT_EQ(land.ends[1].lon_e7, 67862201);

    const AptRow water = ParseAptRow("101 100.00 1 01 60.1000000 -149.4000000 19 60.1132800 -149.3952900");
    ASSERT_EQ(water.kind, AptRowKind::WaterRunway) << water.reason;
    EXPECT_EQ(water.width_cm, 10000);
    EXPECT_EQ(water.ends[1].designator, "19");
    EXPECT_EQ(water.ends[1].lon_e7, -1493952900);
    // A row 101 has no field for a displaced threshold, so the value must be zero and not left
    // unset.
    EXPECT_EQ(water.ends[0].displaced_cm, 0);

    // Codes 1, 16 and 17 share the kind Airport and are told apart by the code. The lines also
    // cover an elevation below zero, tabs between the fields and a header without a name.
    struct Header {
        const char* line;
        int code;
        std::int32_t elevation;
        const char* id;
    } headers[] = {
        {"1    147 0 0 EDDL Dusseldorf", 1, 147, "EDDL"},
        {"16 -12 0 0 X01 Lake base", 16, -12, "X01"},
        {"17\t300\t0\t0\tH2X\tRoof", 17, 300, "H2X"},
        {"1 13 0 0 KSFO", 1, 13, "KSFO"},  // no name
    };
    for (const Header& h : headers) {
        SCOPED_TRACE(h.line);
        const AptRow row = ParseAptRow(h.line);
        ASSERT_EQ(row.kind, AptRowKind::Airport) << row.reason;
        EXPECT_EQ(row.code, h.code);
        EXPECT_EQ(row.elevation_ft, h.elevation);
        EXPECT_EQ(row.id, h.id);
    }

    const AptRow icao = ParseAptRow("1302 icao_code EDDL");
    ASSERT_EQ(icao.kind, AptRowKind::IcaoCode);
    EXPECT_EQ(icao.id, "EDDL");
    EXPECT_EQ(ParseAptRow("99").kind, AptRowKind::End);
    // The carriage return must not hide the end row, or a CR LF file would be reported as ending
    // early.
    EXPECT_EQ(ParseAptRow("99\r").kind, AptRowKind::End);
}

// Ignored is not Malformed: the reader logs nothing for these. A bare "1302" belongs here, whereas
// "1302 icao_code" without its value is a fault, as the next test shows.
TEST(AptRow, OtherRowsAndBlankLinesAreIgnored) {
    for (const char* line : {"", "   ", "\r", "1302 city Dusseldorf", "1302 iata_code DUS", "1302",
                             "102 H1 60.1 -149.4 0.00 20.00 20.00 1 0 0 0.25 0", "110 2 0.25 150.29 Taxiway",
                             "111 51.28 6.76", "1050 12345 DUS TWR", "1201 51.28 6.76 both 0", "1200 Version - x",
                             "1300 51.28 6.76 50.0 gate jets A1"}) {
        SCOPED_TRACE(line);
        const AptRow row = ParseAptRow(line);
        // The reason is printed if a line is taken for a fault; the null check covers a row of
        // another kind that carries none.
        EXPECT_EQ(row.kind, AptRowKind::Ignored) << (row.reason != nullptr ? row.reason : "");
    }
}

TEST(AptRow, EachFaultIsNamed) {
    // A valid row up to the end of its first runway end, with a trailing space so that a case can
    // append a second end of its own.
    const std::string land = "100 45.00 2 0 0.25 1 2 1 05R 51.27959824 006.75198984 299.92 0.00 3 0 0 0 ";
    // A valid second end, for the cases whose fault lies earlier in the row.
    const std::string far = "23L 51.29589844 006.78622007 299.92 0.00 3 0 0 0";
    // The two thresholds are checked together. The runway is about 2990 m long: 3100 m at one end
    // exceeds that alone, but 2800 m does so only with the 299.92 m of the other end, 3099.92 m in
    // all. For the limit of 20 km, 0.2 degree of latitude is about 22 km.
    struct Case {
        // A std::string and not a const char*, because one line contains a zero byte and must keep
        // its full length of 17.
        std::string line;
        // The reader puts this text into its log line, so rewording a reason also breaks the
        // expected lines in the reader's test.
        const char* reason;
    } cases[] = {
        {"I", "row code not a number"},
        {"\x7f" "ELF\x02\x01", "row code not a number"},
        {std::string("1 147 0 0 ED\0DL x", 17), "zero byte in the line"},
        {std::string(1025, '1'), "line too long"},
        {"1 147 0 0", "too few fields"},
        {"1 high 0 0 EDDL", "elevation not a number"},
        {"1 99999 0 0 EDDL", "elevation out of range"},
        {"1 147 0 0 EDDLXXXX name", "airport ID too long"},
        {"1302 icao_code", "too few fields"},
        {"1302 icao_code EDDLXXXX", "ICAO code too long"},
        {land + "23L 51.29589844 006.78622007 299.92 0.00 3 0 0", "too few fields"},
        {"100 45.00 2 0 0.25 1 2 1 05R 51.2", "too few fields"},  // a file cut mid-row
        {"100 wide 2 0 0.25 1 2 1 05R 51.27959824 006.75198984 299.92 0.00 3 0 0 0 " + far, "runway width not a number"},
        {"100 0 2 0 0.25 1 2 1 05R 51.27959824 006.75198984 299.92 0.00 3 0 0 0 " + far, "runway width out of range"},
        {"100 -45 2 0 0.25 1 2 1 05R 51.27959824 006.75198984 299.92 0.00 3 0 0 0 " + far, "runway width out of range"},
        {"100 4500 2 0 0.25 1 2 1 05R 51.27959824 006.75198984 299.92 0.00 3 0 0 0 " + far, "runway width out of range"},
        {"100 45.00 2 0 0.25 1 2 1 05R 91.0 006.75198984 299.92 0.00 3 0 0 0 " + far, "latitude outside -90..90"},
        {"100 45.00 2 0 0.25 1 2 1 05R 51.27959824 180.5 299.92 0.00 3 0 0 0 " + far, "longitude outside -180..180"},
        {"100 45.00 2 0 0.25 1 2 1 05R north 006.75198984 299.92 0.00 3 0 0 0 " + far, "latitude or longitude not a number"},
        {"100 45.00 2 0 0.25 1 2 1 05RR 51.27959824 006.75198984 299.92 0.00 3 0 0 0 " + far, "runway designator too long"},
        {"100 45.00 2 0 0.25 1 2 1 05R 51.27959824 006.75198984 -1 0.00 3 0 0 0 " + far, "displaced threshold negative"},
        {"100 45.00 2 0 0.25 1 2 1 05R 51.27959824 006.75198984 x 0.00 3 0 0 0 " + far, "displaced threshold not a number"},
        {"100 45.00 2 0 0.25 1 2 1 05R 51.27959824 006.75198984 3100 0.00 3 0 0 0 " + far,
         "displaced threshold longer than the runway"},
        {land + "23L 51.29589844 006.78622007 2800 0.00 3 0 0 0", "displaced threshold longer than the runway"},
        {land + "23L 51.27959824 006.75198984 0 0.00 3 0 0 0", "runway ends at the same place"},
        {land + "23L 51.47589844 006.78622007 0 0.00 3 0 0 0", "runway longer than 20 km"},
        {"101 100.00 1 01 60.1 -149.4 19 60.3 -149.4", "runway longer than 20 km"},
        {"101 100.00 1 01 60.1 -149.4 19 60.11", "too few fields"},
        {"101 100.00 1 01 60.1 -149.4 19 60.11 -190", "longitude outside -180..180"},
    };
    for (const Case& c : cases) {
        // Shortened so that the line of 1025 digits does not flood the output of a failure.
        SCOPED_TRACE(c.line.substr(0, 60));
        const AptRow row = ParseAptRow(c.line);
        // An ASSERT, since the reason has a meaning to compare only for a malformed row; a failure
        // here ends the test and leaves the later cases unchecked.
        ASSERT_EQ(row.kind, AptRowKind::Malformed);
        // Compares the characters; EXPECT_EQ on two C strings would compare their addresses.
        EXPECT_STREQ(row.reason, c.reason);
    }
}

}  // namespace
