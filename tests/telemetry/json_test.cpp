// The whole message: byte for byte where the text is known, and for hostile
// samples, parsed back by a strict reader that a browser's JSON.parse and
// UTF-8 check would not be kinder than.
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "telemetry/extended_json.h"
#include "telemetry/json.h"
#include "support/demo_sample.h"
#include "telemetry/sample.h"

namespace {

using testkit::DemoSample;
using testkit::kDemoMessage;
using vantorra::EncodeTelemetryJson;
using vantorra::TelemetrySample;

const char* const kKeys[40] = {
    "aircraft_icao", "aircraft_tail", "aircraft_title", "aircraft_author", "livery_path",
    "lat", "lon", "alt_ft", "alt_agl_ft", "heading", "track_deg", "speed_kts", "ias_kts",
    "tas_kts", "gs_kts", "mach", "vs_fpm", "pitch_deg", "roll_deg", "on_ground",
    "engines_running", "gear_down", "flaps_pct", "spoilers_pct", "parking_brake",
    "reverse_thrust", "engine_n1_pct", "fuel_flow_kgh", "gross_weight_kg", "fuel_weight_kg",
    "payload_kg", "empty_weight_kg", "com1_active_mhz", "com1_standby_mhz", "com2_active_mhz",
    "com2_standby_mhz", "transponder", "slew_mode", "sim_rate", "sim_paused",
};

// A strict reader for the one shape the message has: a flat object whose
// values are strings, numbers, true, false or null. Strings are decoded, and
// must be well-formed UTF-8 with no raw control byte, as RFC 8259 and the
// WebSocket text frame demand.
class StrictReader {
public:
    struct Member {
        std::string key;
        std::string value;  // decoded string, or the literal text of the value
        bool isString = false;
    };

    explicit StrictReader(const std::string& text) : s_(text) {}

    bool ReadObject(std::vector<Member>* members, std::string* error) {
        if (!Expect('{')) return Fail(error, "no {");
        if (Peek() == '}') return ++i_, AtEnd(error);
        for (;;) {
            Member m;
            if (!ReadString(&m.key)) return Fail(error, "bad key");
            if (!Expect(':')) return Fail(error, "no : after " + m.key);
            if (Peek() == '"') {
                m.isString = true;
                if (!ReadString(&m.value)) return Fail(error, "bad string for " + m.key);
            } else if (!ReadScalar(&m.value)) {
                return Fail(error, "bad value for " + m.key);
            }
            members->push_back(m);
            if (Peek() == ',') {
                ++i_;
                continue;
            }
            if (!Expect('}')) return Fail(error, "no , or } after " + m.key);
            return AtEnd(error);
        }
    }

private:
    int Peek() const { return i_ < s_.size() ? static_cast<unsigned char>(s_[i_]) : -1; }
    bool Expect(char c) {
        if (Peek() != static_cast<unsigned char>(c)) return false;
        ++i_;
        return true;
    }
    bool AtEnd(std::string* error) { return i_ == s_.size() || Fail(error, "bytes after }"); }
    bool Fail(std::string* error, const std::string& what) {
        *error = what + " at byte " + std::to_string(i_);
        return false;
    }

    bool ReadString(std::string* out) {
        if (!Expect('"')) return false;
        for (;;) {
            const int c = Peek();
            if (c < 0 || c < 0x20) return false;
            ++i_;
            if (c == '"') return true;
            if (c == '\\') {
                const int e = Peek();
                ++i_;
                switch (e) {
                    case '"': out->push_back('"'); break;
                    case '\\': out->push_back('\\'); break;
                    case '/': out->push_back('/'); break;
                    case 'b': out->push_back('\b'); break;
                    case 'f': out->push_back('\f'); break;
                    case 'n': out->push_back('\n'); break;
                    case 'r': out->push_back('\r'); break;
                    case 't': out->push_back('\t'); break;
                    case 'u': {
                        if (i_ + 4 > s_.size()) return false;
                        unsigned v = 0;
                        for (int k = 0; k < 4; ++k) {
                            const char h = s_[i_++];
                            v <<= 4;
                            if (h >= '0' && h <= '9') v |= static_cast<unsigned>(h - '0');
                            else if (h >= 'a' && h <= 'f') v |= static_cast<unsigned>(h - 'a' + 10);
                            else if (h >= 'A' && h <= 'F') v |= static_cast<unsigned>(h - 'A' + 10);
                            else return false;
                        }
                        if (v >= 0x80) return false;  // the encoder escapes only ASCII
                        out->push_back(static_cast<char>(v));
                        break;
                    }
                    default: return false;
                }
                continue;
            }
            if (c < 0x80) {
                out->push_back(static_cast<char>(c));
                continue;
            }
            // Well-formed UTF-8 only (RFC 3629): shortest form, no surrogates, at most U+10FFFF.
            int need;
            unsigned cp;
            if (c >= 0xC2 && c <= 0xDF) need = 1, cp = static_cast<unsigned>(c & 0x1F);
            else if (c >= 0xE0 && c <= 0xEF) need = 2, cp = static_cast<unsigned>(c & 0x0F);
            else if (c >= 0xF0 && c <= 0xF4) need = 3, cp = static_cast<unsigned>(c & 0x07);
            else return false;
            out->push_back(static_cast<char>(c));
            for (int k = 0; k < need; ++k) {
                const int d = Peek();
                if (d < 0 || (d & 0xC0) != 0x80) return false;
                cp = (cp << 6) | static_cast<unsigned>(d & 0x3F);
                out->push_back(static_cast<char>(d));
                ++i_;
            }
            const unsigned minimum = need == 1 ? 0x80 : need == 2 ? 0x800 : 0x10000;
            if (cp < minimum || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
        }
    }

    // A JSON number, true, false or null; the member's text is kept.
    bool ReadScalar(std::string* out) {
        const std::size_t start = i_;
        for (const char* word : {"true", "false", "null"}) {
            if (s_.compare(i_, std::char_traits<char>::length(word), word) == 0) {
                i_ += std::char_traits<char>::length(word);
                *out = word;
                return true;
            }
        }
        if (Peek() == '-') ++i_;
        if (Peek() == '0') {
            ++i_;
        } else if (Peek() >= '1' && Peek() <= '9') {
            while (Peek() >= '0' && Peek() <= '9') ++i_;
        } else {
            return false;
        }
        if (Peek() == '.') {
            ++i_;
            if (!(Peek() >= '0' && Peek() <= '9')) return false;
            while (Peek() >= '0' && Peek() <= '9') ++i_;
        }
        if (Peek() == 'e' || Peek() == 'E') return false;  // the encoder never writes an exponent
        *out = s_.substr(start, i_ - start);
        return true;
    }

    const std::string& s_;
    std::size_t i_ = 0;
};

TEST(EncodeTelemetryJson, WritesTheKnownMessageByteForByte) {
    const std::string text = EncodeTelemetryJson(DemoSample());
    EXPECT_EQ(text.size(), testkit::kDemoMessageBytes);
    EXPECT_EQ(text, kDemoMessage);
}

TEST(EncodeTelemetryJson, ReplacesWhatTheBufferHeldAndKeepsItsStorage) {
    std::string out(4096, 'x');
    const char* storage = out.data();
    EncodeTelemetryJson(DemoSample(), out);
    EXPECT_EQ(out, kDemoMessage);
    EncodeTelemetryJson(TelemetrySample(), out);
    EncodeTelemetryJson(DemoSample(), out);
    EXPECT_EQ(out, kDemoMessage);
    EXPECT_EQ(out.data(), storage) << "a buffer big enough must not be reallocated";
}

TEST(EncodeTelemetryJson, WritesTheDefaultsOfAnEmptySample) {
    TelemetrySample s;
    s.aircraft_title = "Unknown";
    std::vector<StrictReader::Member> members;
    std::string error;
    const std::string text = EncodeTelemetryJson(s);
    ASSERT_TRUE(StrictReader(text).ReadObject(&members, &error)) << error << "\n" << text;
    ASSERT_EQ(members.size(), 40u);
    EXPECT_EQ(members[0].value, "");
    EXPECT_TRUE(members[0].isString);
    EXPECT_EQ(members[2].value, "Unknown");
    EXPECT_EQ(members[36].value, "2000");
    EXPECT_EQ(members[38].value, "1.00");
    EXPECT_NE(text.find(R"("aircraft_icao":"","aircraft_tail":"")"), std::string::npos);
}

// Samples a misbehaving aircraft or host could produce: every byte value in
// the texts, random bytes, non-finite and extreme numbers.
std::vector<TelemetrySample> HostileSamples() {
    std::vector<TelemetrySample> samples;
    std::string everyByte;
    for (int b = 1; b < 256; ++b) everyByte.push_back(static_cast<char>(b));
    const float specials[] = {std::numeric_limits<float>::quiet_NaN(),
                              -std::numeric_limits<float>::quiet_NaN(),
                              std::numeric_limits<float>::infinity(),
                              -std::numeric_limits<float>::infinity(),
                              FLT_MAX, -FLT_MAX, FLT_TRUE_MIN, -FLT_TRUE_MIN, -0.0f};
    for (float v : specials) {
        TelemetrySample s = DemoSample();
        for (float* f : {&s.lat, &s.lon, &s.alt_ft, &s.alt_agl_ft, &s.heading, &s.track_deg,
                         &s.speed_kts, &s.ias_kts, &s.tas_kts, &s.gs_kts, &s.mach, &s.vs_fpm,
                         &s.pitch_deg, &s.roll_deg, &s.flaps_pct, &s.spoilers_pct, &s.engine_n1_pct,
                         &s.fuel_flow_kgh, &s.gross_weight_kg, &s.fuel_weight_kg, &s.payload_kg,
                         &s.empty_weight_kg, &s.com1_active_mhz, &s.com1_standby_mhz,
                         &s.com2_active_mhz, &s.com2_standby_mhz, &s.sim_rate}) {
            *f = v;
        }
        s.aircraft_title = everyByte;
        s.transponder = std::numeric_limits<std::int32_t>::min();
        samples.push_back(s);
    }
    std::mt19937 random(20240611);
    for (int round = 0; round < 200; ++round) {
        TelemetrySample s = DemoSample();
        for (std::string* t : {&s.aircraft_icao, &s.aircraft_tail, &s.aircraft_title,
                               &s.aircraft_author, &s.livery_path}) {
            t->clear();
            const int length = static_cast<int>(random() % 64u);
            for (int k = 0; k < length; ++k) {
                // Bias toward the bytes that make trouble.
                const unsigned r = static_cast<unsigned>(random());
                const char pool[] = "\"\\\n\r\t\x01\x7f\x80\xbf\xc0\xc3\xe0\xed\xf0\xf4\xf5\xff";
                t->push_back(r % 3 == 0 ? pool[r % (sizeof pool - 1)] : static_cast<char>(r >> 8));
            }
        }
        s.transponder = static_cast<std::int32_t>(random());
        samples.push_back(s);
    }
    return samples;
}

TEST(EncodeTelemetryJson, EveryMessageIsStrictJsonAndUtf8WithFortyMembersInOrder) {
    for (const TelemetrySample& s : HostileSamples()) {
        const std::string text = EncodeTelemetryJson(s);
        std::vector<StrictReader::Member> members;
        std::string error;
        ASSERT_TRUE(StrictReader(text).ReadObject(&members, &error)) << error << "\n" << text;
        ASSERT_EQ(members.size(), 40u) << text;
        for (int k = 0; k < 40; ++k) EXPECT_EQ(members[k].key, kKeys[k]);
        for (int k = 0; k < 5; ++k) EXPECT_TRUE(members[k].isString) << kKeys[k];
        for (int k = 5; k < 40; ++k) EXPECT_FALSE(members[k].isString) << kKeys[k];
        if (!std::isfinite(s.lat)) {
            EXPECT_EQ(members[5].value, "null");
        }
        EXPECT_EQ(members[36].value, std::to_string(s.transponder));
    }
}

TEST(EncodeTelemetryJson, WellFormedTextsComeBackUnchanged) {
    TelemetrySample s = DemoSample();
    s.aircraft_icao = "\x01\x1f\t\"\\/\x7f";
    s.aircraft_tail = "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x9B\xAB";
    s.aircraft_title = "Boeing 737-800 \"Z\xC3\xBCrich\"\r\n";
    s.aircraft_author = std::string(500, '\\');
    s.livery_path = "Liveries\\\xE6\x97\xA5\xE6\x9C\xAC\\";
    const std::string text = EncodeTelemetryJson(s);
    std::vector<StrictReader::Member> members;
    std::string error;
    ASSERT_TRUE(StrictReader(text).ReadObject(&members, &error)) << error;
    EXPECT_EQ(members[0].value, s.aircraft_icao);
    EXPECT_EQ(members[1].value, s.aircraft_tail);
    EXPECT_EQ(members[2].value, s.aircraft_title);
    EXPECT_EQ(members[3].value, s.aircraft_author);
    EXPECT_EQ(members[4].value, s.livery_path);
}

TEST(EncodeTelemetryJson, WritesTheTransponderAsHeld) {
    TelemetrySample s;
    const std::pair<std::int32_t, const char*> cases[] = {
        {2000, "\"transponder\":2000,"}, {400, "\"transponder\":400,"}, {0, "\"transponder\":0,"},
        {-1, "\"transponder\":-1,"}, {INT32_MIN, "\"transponder\":-2147483648,"}};
    for (const auto& c : cases) {
        s.transponder = c.first;
        EXPECT_NE(EncodeTelemetryJson(s).find(c.second), std::string::npos) << c.first;
    }
}

// ---- The extended message -----------------------------------------------------

using vantorra::EncodeExtendedTelemetryJson;
using vantorra::TouchdownRecord;

const char* const kTouchdownKeys[14] = {
    "touchdown_count",     "touchdown_fpm",      "touchdown_g",       "touchdown_ias_kts", "touchdown_gs_kts",
    "touchdown_pitch_deg", "touchdown_roll_deg", "touchdown_crab_deg", "touchdown_heading", "touchdown_lat",
    "touchdown_lon",       "touchdown_bounces",  "touchdown_zulu_sec", "touchdown_settled"};

TEST(EncodeExtendedTelemetryJson, AppendsTheLandingToTheClassicBytes) {
    const std::string classic(kDemoMessage, testkit::kDemoMessageBytes - 1);  // without its }
    const char* const none =
        R"(,"touchdown_count":0,"touchdown_fpm":null,"touchdown_g":null,"touchdown_ias_kts":null,"touchdown_gs_kts":null,)"
        R"("touchdown_pitch_deg":null,"touchdown_roll_deg":null,"touchdown_crab_deg":null,"touchdown_heading":null,)"
        R"("touchdown_lat":null,"touchdown_lon":null,"touchdown_bounces":null,"touchdown_zulu_sec":null,"touchdown_settled":null})";
    const struct {
        TouchdownRecord record;
        const char* tail;
    } cases[] = {
        {{}, none},
        // Values with a count of 0 are left over from nothing: still null.
        {{0, -178.0f, 1.3f, 137.0f, 135.0f, 4.0f, 1.0f, 2.0f, 53.0f, 51.28, 6.76, 2, 52000.0f, true}, none},
        // Exact halves go to the even digit, as in the classic members; the
        // coordinates keep the six decimals of their doubles.
        {{1, -178.25f, 1.375f, 137.25f, 134.75f, 4.125f, -0.625f, 3.375f, 52.875f, 51.2894651, 6.7668123, 0, 52310.25f,
          false},
         R"(,"touchdown_count":1,"touchdown_fpm":-178.2,"touchdown_g":1.38,"touchdown_ias_kts":137.2,"touchdown_gs_kts":134.8,)"
         R"("touchdown_pitch_deg":4.12,"touchdown_roll_deg":-0.62,"touchdown_crab_deg":3.38,"touchdown_heading":52.88,)"
         R"("touchdown_lat":51.289465,"touchdown_lon":6.766812,"touchdown_bounces":0,"touchdown_zulu_sec":52310.2,"touchdown_settled":false})"},
        {{2147483647, std::nanf(""), INFINITY, -INFINITY, 1e30f, -0.004f, 0.0f, -180.0f, 359.996f, -33.9, -151.2, 3,
          0.0f, true},
         R"(,"touchdown_count":2147483647,"touchdown_fpm":null,"touchdown_g":null,"touchdown_ias_kts":null,)"
         R"("touchdown_gs_kts":1000000015047466219876688855040.0,"touchdown_pitch_deg":-0.00,"touchdown_roll_deg":0.00,)"
         R"("touchdown_crab_deg":-180.00,"touchdown_heading":360.00,"touchdown_lat":-33.900000,"touchdown_lon":-151.200000,)"
         R"("touchdown_bounces":3,"touchdown_zulu_sec":0.0,"touchdown_settled":true})"},
        {{1, 0, 0, 0, 0, 0, 0, 0, 0, std::nan(""), 1e300, 0, 0, false},
         R"(,"touchdown_count":1,"touchdown_fpm":0.0,"touchdown_g":0.00,"touchdown_ias_kts":0.0,"touchdown_gs_kts":0.0,)"
         R"("touchdown_pitch_deg":0.00,"touchdown_roll_deg":0.00,"touchdown_crab_deg":0.00,"touchdown_heading":0.00,)"
         R"("touchdown_lat":null,"touchdown_lon":null,"touchdown_bounces":0,"touchdown_zulu_sec":0.0,"touchdown_settled":false})"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(EncodeExtendedTelemetryJson(DemoSample(), c.record), classic + c.tail);
        // The same from a classic text already written, as a tick serving both streams does.
        std::string message = EncodeTelemetryJson(DemoSample());
        vantorra::AppendTouchdownMembers(c.record, message);
        EXPECT_EQ(message, classic + c.tail);
    }
}

TEST(EncodeExtendedTelemetryJson, EveryMessageIsStrictJsonWithTheClassicMembersFirst) {
    const TouchdownRecord records[] = {
        {},
        {1, -250.5f, 1.62f, 141.0f, 139.0f, 3.5f, 0.5f, -2.0f, 52.0f, 51.28, 6.76, 1, 52000.0f, true},
        {3, -std::nanf(""), -0.0f, FLT_MAX, -FLT_TRUE_MIN, FLT_MAX, -FLT_MAX, 0.0f, 1.0f, DBL_MAX, -DBL_MAX,
         INT32_MIN, FLT_MAX, false}};
    std::string out;
    for (const TelemetrySample& s : HostileSamples()) {
        const std::string classic = EncodeTelemetryJson(s);
        for (const TouchdownRecord& r : records) {
            EncodeExtendedTelemetryJson(s, r, out);
            ASSERT_EQ(out.compare(0, classic.size() - 1, classic, 0, classic.size() - 1), 0)
                << "the classic bytes come first, unchanged";
            std::vector<StrictReader::Member> members;
            std::string error;
            ASSERT_TRUE(StrictReader(out).ReadObject(&members, &error)) << error << "\n" << out;
            ASSERT_EQ(members.size(), 54u);
            for (int k = 0; k < 40; ++k) EXPECT_EQ(members[k].key, kKeys[k]);
            for (int k = 0; k < 14; ++k) {
                EXPECT_EQ(members[40 + k].key, kTouchdownKeys[k]);
                EXPECT_FALSE(members[40 + k].isString);
            }
            EXPECT_EQ(members[40].value, std::to_string(r.count));
        }
    }
}

TEST(EncodeExtendedTelemetryJson, ReplacesWhatTheBufferHeldAndKeepsItsStorage) {
    std::string out(4096, 'x');
    const char* storage = out.data();
    const TouchdownRecord r{1, -178.0f, 1.31f, 137.0f, 135.0f, 4.0f, 0.0f, 1.0f, 53.0f, 51.28, 6.76, 1, 52000.0f, true};
    EncodeExtendedTelemetryJson(DemoSample(), r, out);
    const std::string first = out;
    EncodeExtendedTelemetryJson(TelemetrySample(), TouchdownRecord(), out);
    EncodeExtendedTelemetryJson(DemoSample(), r, out);
    EXPECT_EQ(out, first);
    EXPECT_EQ(out.data(), storage) << "a buffer big enough must not be reallocated";
}

}  // namespace
