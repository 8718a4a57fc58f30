// Sampling through the stand-in host, with the datarefs as X-Plane 11.40 and
// as X-Plane 12.1.0 publish them (types and array sizes from the simulator's
// own lists): what the plugin would see in either simulator.
#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <new>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "standin.h"
#include "support/demo_sample.h"
#include "telemetry/datarefs.h"
#include "telemetry/json.h"
#include "telemetry/sample.h"

namespace {

using vantorra::TelemetrySample;

constexpr char kIcao[] = "sim/aircraft/view/acf_ICAO";
constexpr char kTail[] = "sim/aircraft/view/acf_tailnum";
constexpr char kDescrip[] = "sim/aircraft/view/acf_descrip";
constexpr char kAuthor[] = "sim/aircraft/view/acf_author";
constexpr char kLivery[] = "sim/aircraft/view/acf_livery_path";
constexpr char kLatitude[] = "sim/flightmodel/position/latitude";
constexpr char kElevation[] = "sim/flightmodel/position/elevation";
constexpr char kAgl[] = "sim/flightmodel/position/y_agl";
constexpr char kIas[] = "sim/flightmodel/position/indicated_airspeed";
constexpr char kTas[] = "sim/flightmodel/position/true_airspeed";
constexpr char kGroundspeed[] = "sim/flightmodel/position/groundspeed";
constexpr char kVs[] = "sim/flightmodel/position/vh_ind_fpm";
constexpr char kOnGround[] = "sim/flightmodel/failures/onground_any";
constexpr char kRunning[] = "sim/flightmodel/engine/ENGN_running";
constexpr char kPaused[] = "sim/time/paused";
constexpr char kSimSpeed[] = "sim/time/sim_speed";
constexpr char kGear[] = "sim/flightmodel2/gear/deploy_ratio";
constexpr char kMach[] = "sim/flightmodel/misc/machno";
constexpr char kFlaps[] = "sim/flightmodel2/controls/flap_handle_deploy_ratio";
constexpr char kSpeedbrake[] = "sim/flightmodel2/controls/speedbrake_ratio";
constexpr char kParkBrake[] = "sim/flightmodel/controls/parkbrake";
constexpr char kN1[] = "sim/flightmodel2/engines/N1_percent";
constexpr char kFuelFlow[] = "sim/cockpit2/engine/indicators/fuel_flow_kg_sec";
constexpr char kTotal[] = "sim/flightmodel/weight/m_total";
constexpr char kFuel[] = "sim/flightmodel/weight/m_fuel_total";
constexpr char kFixed[] = "sim/flightmodel/weight/m_fixed";
constexpr char kThrottle[] = "sim/cockpit2/engine/actuators/throttle_jet_rev_ratio";
constexpr char kCom1[] = "sim/cockpit2/radios/actuators/com1_frequency_hz_833";
constexpr char kCom1Standby[] = "sim/cockpit2/radios/actuators/com1_standby_frequency_hz_833";
constexpr char kCom2[] = "sim/cockpit2/radios/actuators/com2_frequency_hz_833";
constexpr char kCom2Standby[] = "sim/cockpit2/radios/actuators/com2_standby_frequency_hz_833";
constexpr char kTransponder[] = "sim/cockpit/radios/transponder_code";
constexpr char kPlanepath[] = "sim/operation/override/override_planepath";

const float kNaN = std::numeric_limits<float>::quiet_NaN();

// The X-Plane versions every sampling test runs against.
const char* const kProfiles[] = {"11.40", "12.1.0"};

// Each test starts from a fresh host with one version's datarefs, all zero,
// and sets what it needs before Sample() binds and reads them, as a start and
// a tick would.
class Sampling : public ::testing::TestWithParam<const char*> {
protected:
    void SetUp() override {
        standin::ResetDatarefs();
        ASSERT_TRUE(standin::PublishXPlaneDatarefs(GetParam()));
    }
    void TearDown() override { standin::ResetDatarefs(); }

    static TelemetrySample Sample() {
        vantorra::BindDatarefs();
        standin::ResetReadCounts();
        return vantorra::SampleTelemetry();
    }
};

TEST_P(Sampling, GivesTheDefaultsWhenTheHostPublishesNothing) {
    standin::ResetDatarefs();
    const TelemetrySample s = Sample();
    const standin::ReadCounts reads = standin::GetReadCounts();
    EXPECT_EQ(reads.total(), 0) << "no read may be made with an empty handle";

    TelemetrySample expected;
    expected.aircraft_title = "Unknown";
    expected.transponder = 2000;
    expected.sim_rate = 1.0f;
    EXPECT_EQ(vantorra::EncodeTelemetryJson(s), vantorra::EncodeTelemetryJson(expected));
    EXPECT_EQ(s.aircraft_icao, "");
    EXPECT_EQ(s.aircraft_title, "Unknown");
    EXPECT_EQ(s.transponder, 2000);
    EXPECT_EQ(s.sim_rate, 1.0f);
}

// One host read per dataref per tick, each of a kind the host declares, and
// the types asked once at bind, never per tick.
TEST_P(Sampling, ReadsEachDatarefOnceByADeclaredKind) {
    standin::ResetReadCounts();
    vantorra::BindDatarefs();
    const standin::ReadCounts bind = standin::GetReadCounts();
    EXPECT_EQ(bind.find, 38);
    EXPECT_EQ(bind.types, 38);
    EXPECT_EQ(bind.total(), 0);

    for (int tick = 0; tick < 3; ++tick) {
        standin::ResetReadCounts();
        vantorra::SampleTelemetry();
        const standin::ReadCounts r = standin::GetReadCounts();
        EXPECT_EQ(r.total(), 38);
        EXPECT_EQ(r.find + r.types, 0);
        EXPECT_EQ(r.b, 5);
        EXPECT_EQ(r.d, 3);
        EXPECT_EQ(r.f, 16);
        EXPECT_EQ(r.i, 8);   // on ground, paused, sim speed, four radios, transponder
        EXPECT_EQ(r.vi, 2);  // engines running, path override
        EXPECT_EQ(r.vf, 4);  // gear, N1, fuel flow, throttle with reverse
    }

    // Declared exactly as each row reads them, the row's own reads are made.
    standin::ResetDatarefs();
    using Read = vantorra::DatarefRead;
    for (const vantorra::DatarefRow& row : vantorra::kDatarefRows) {
        const XPLMDataTypeID types = row.read == Read::Bytes        ? xplmType_Data
                                     : row.read == Read::Double     ? xplmType_Double
                                     : row.read == Read::Float      ? xplmType_Float
                                     : row.read == Read::Int        ? xplmType_Int
                                     : row.read == Read::FloatArray ? xplmType_FloatArray
                                                                    : xplmType_IntArray;
        standin::Publish(row.path, types);
    }
    Sample();
    const standin::ReadCounts r = standin::GetReadCounts();
    EXPECT_EQ(r.total(), 38);
    EXPECT_EQ(r.b, 5);
    EXPECT_EQ(r.d, 3);
    EXPECT_EQ(r.f, 16);
    EXPECT_EQ(r.i, 8);
    EXPECT_EQ(r.vf, 4);
    EXPECT_EQ(r.vi, 2);
}

// The table's rows against what X-Plane itself publishes, version by version
// (the stand-in's facts file): every path exists from 11.33 on, the row's read
// is a kind the simulator declares for it, and no row asks for more elements
// or bytes than the dataref has. A row that fails here reads 0 in the real
// simulator, whatever the stand-in would show.
TEST(DatarefTable, EveryRowIsWhatXPlanePublishesFrom11_33On) {
    using Read = vantorra::DatarefRead;
    const std::vector<std::string> versions = standin::XPlaneVersions();
    ASSERT_NE(std::find(versions.begin(), versions.end(), "11.33"), versions.end());
    int checked = 0;
    for (auto v = std::find(versions.begin(), versions.end(), "11.33"); v != versions.end(); ++v) {
        const std::vector<standin::DeclaredDataref> published = standin::XPlaneDatarefs(*v);
        for (const vantorra::DatarefRow& row : vantorra::kDatarefRows) {
            SCOPED_TRACE(*v + " " + row.path);
            const auto d = std::find_if(published.begin(), published.end(),
                                        [&](const standin::DeclaredDataref& x) { return x.path == row.path; });
            ASSERT_NE(d, published.end()) << "X-Plane does not publish it";
            const XPLMDataTypeID kind = row.read == Read::Bytes        ? xplmType_Data
                                        : row.read == Read::Double     ? xplmType_Double
                                        : row.read == Read::Float      ? xplmType_Float
                                        : row.read == Read::Int        ? xplmType_Int
                                        : row.read == Read::FloatArray ? xplmType_FloatArray
                                                                       : xplmType_IntArray;
            EXPECT_NE(d->types & kind, 0) << "declared " << d->types << ", read as " << kind;
            if (d->size > 0) {
                EXPECT_LE(static_cast<std::size_t>(row.count), d->size);
            }
            ++checked;
        }
    }
    EXPECT_EQ(checked, 5 * vantorra::kDatarefCount);  // 11.33, 11.40, 12.0.0, 12.0.8, 12.1.0
}

// X-Plane declares these int or int[20]; a float read would give 0. The 8.33
// kHz radios hold kHz, so a channel keeps its third decimal.
TEST_P(Sampling, ReadsTheIntDatarefsOfXPlane) {
    standin::SetInt(kCom1, 118005);
    standin::SetInt(kCom1Standby, 132805);
    standin::SetInt(kCom2, 121500);
    standin::SetInt(kCom2Standby, 136990);
    standin::SetInt(kSimSpeed, 4);
    standin::SetIntArray(kPlanepath, {1});
    standin::SetInt(kTransponder, 7700);
    const TelemetrySample s = Sample();
    EXPECT_EQ(s.com1_active_mhz, 118.005f);
    EXPECT_EQ(s.com1_standby_mhz, 132.805f);
    EXPECT_EQ(s.sim_rate, 4.0f);
    EXPECT_TRUE(s.slew_mode);
    EXPECT_EQ(s.transponder, 7700);
    const std::string text = vantorra::EncodeTelemetryJson(s);
    EXPECT_NE(text.find(R"("com1_active_mhz":118.005,"com1_standby_mhz":132.805,)"
                        R"("com2_active_mhz":121.500,"com2_standby_mhz":136.990,)"
                        R"("transponder":7700,"slew_mode":true,"sim_rate":4.00,)"),
              std::string::npos)
        << text;

    // Element 0 is the user's aircraft; the others are AI aircraft.
    standin::SetIntArray(kPlanepath, {0, 1, 1});
    EXPECT_FALSE(Sample().slew_mode);
}

// How a row is read when the host declares another kind for it. One table
// row per rule: the value the field gets and the one read that was made.
using RC = standin::ReadCounts;

struct KindCase {
    const char* what;
    const char* path;
    XPLMDataTypeID types;
    const char* text;  // set through SetFromText, by the declared kinds
    float expected;
    long RC::*read;      // the read expected for this row, nullptr for none
    long RC::*xp12Read;  // the read the row gets when typed as X-Plane 12 types it
};

float FieldOf(const TelemetrySample& s, const std::string& path) {
    if (path == kIas) return s.ias_kts;
    if (path == kLatitude) return s.lat;
    if (path == kTransponder) return static_cast<float>(s.transponder);
    if (path == kOnGround) return s.on_ground ? 1.0f : 0.0f;
    if (path == kN1) return s.engine_n1_pct;
    if (path == kRunning) return s.engines_running ? 1.0f : 0.0f;
    if (path == kPlanepath) return s.slew_mode ? 1.0f : 0.0f;
    if (path == kSimSpeed) return s.sim_rate;
    if (path == kCom1) return s.com1_active_mhz;
    if (path == kIcao) return static_cast<float>(s.aircraft_icao.size());
    return kNaN;
}

TEST_P(Sampling, ConvertsFromAKindTheHostDeclares) {
    const KindCase cases[] = {
        {"float row, int declared", kIas, xplmType_Int, "250", 250.0f, &RC::i, &RC::f},
        {"float row, double declared", kIas, xplmType_Double, "250.25", 250.25f, &RC::d, &RC::f},
        {"float row, float array", kIas, xplmType_FloatArray, "251.5,9", 251.5f, &RC::vf, &RC::f},
        {"float row, int array", kIas, xplmType_IntArray, "252,9", 252.0f, &RC::vi, &RC::f},
        {"float row, own kind first", kIas, xplmType_Int | xplmType_Float, "253", 253.0f, &RC::f, &RC::f},
        {"float row, nothing fits", kIas, xplmType_Data, "2", 0.0f, nullptr, &RC::f},
        {"float row, no known kind", kIas, xplmType_Unknown, "", 0.0f, &RC::f, &RC::f},
        {"int row of a float field, float declared", kSimSpeed, xplmType_Float, "0.5", 0.5f, &RC::f, &RC::i},
        {"int row of a float field, double declared", kCom1, xplmType_Double, "118005", 118.005f, &RC::d, &RC::i},
        {"int row of a float field, int array", kSimSpeed, xplmType_IntArray, "3,9", 3.0f, &RC::vi, &RC::i},
        {"int row of a float field, nothing fits", kSimSpeed, xplmType_Data, "2", 1.0f, nullptr, &RC::i},
        {"int row of a float field, no known kind", kSimSpeed, xplmType_Unknown, "", 0.0f, &RC::i, &RC::i},
        {"double row, float declared", kLatitude, xplmType_Float, "47.5", 47.5f, &RC::f, &RC::d},
        {"double row, int declared", kLatitude, xplmType_Int, "-8", -8.0f, &RC::i, &RC::d},
        {"int row, int array", kTransponder, xplmType_IntArray, "1200,7", 1200.0f, &RC::vi, &RC::i},
        {"int row, float truncated", kTransponder, xplmType_Float, "7700.9", 7700.0f, &RC::f, &RC::i},
        {"int row, double truncated", kTransponder, xplmType_Double, "-12.9", -12.0f, &RC::d, &RC::i},
        {"int row, not a number", kTransponder, xplmType_Float, "nan", 0.0f, &RC::f, &RC::i},
        {"int row, out of range", kTransponder, xplmType_Double, "3e9", 0.0f, &RC::d, &RC::i},
        {"int row, nothing fits", kTransponder, xplmType_Data, "7700", 2000.0f, nullptr, &RC::i},
        {"int row, flag from float", kOnGround, xplmType_Float, "1", 1.0f, &RC::f, &RC::i},
        {"float array row, single float", kN1, xplmType_Float, "80", 80.0f, &RC::f, &RC::vf},
        {"float array row, single int", kN1, xplmType_Int, "70", 70.0f, &RC::i, &RC::vf},
        {"int array row, single int", kRunning, xplmType_Int, "1", 1.0f, &RC::i, &RC::vi},
        {"path override, single int", kPlanepath, xplmType_Int, "1", 1.0f, &RC::i, &RC::vi},
        {"bytes row, nothing fits", kIcao, xplmType_Int, "5", 0.0f, nullptr, &RC::b},
    };
    RC xp12;  // the reads of a host that declares every row's own kind
    xp12.b = 5, xp12.d = 3, xp12.f = 16, xp12.i = 8, xp12.vi = 2, xp12.vf = 4;
    for (const KindCase& c : cases) {
        standin::ResetDatarefs();
        standin::PublishXPlaneDatarefs(GetParam());
        standin::Publish(c.path, c.types);
        if (c.types != xplmType_Unknown) {
            ASSERT_TRUE(standin::SetFromText(c.path, c.text)) << c.what;
        }
        const TelemetrySample s = Sample();
        EXPECT_EQ(FieldOf(s, c.path), c.expected) << c.what;

        RC expected = xp12;
        expected.*c.xp12Read -= 1;
        if (c.read != nullptr) expected.*c.read += 1;
        const RC r = standin::GetReadCounts();
        for (long RC::*kind : {&RC::b, &RC::d, &RC::f, &RC::i, &RC::vi, &RC::vf}) {
            EXPECT_EQ(r.*kind, expected.*kind) << c.what;
        }
    }
}

TEST_P(Sampling, CutsTextsAndFallsBackForTheTitle) {
    standin::SetBytes(kIcao, "B738");
    TelemetrySample s = Sample();
    EXPECT_EQ(s.aircraft_icao, "B738");
    EXPECT_EQ(s.aircraft_title, "B738");

    standin::SetBytes(kDescrip, "Boeing 737-800");
    EXPECT_EQ(Sample().aircraft_title, "Boeing 737-800");

    // A positive count whose first byte is zero is an empty text.
    standin::SetBytes(kDescrip, std::string("\0junk", 5));
    s = Sample();
    EXPECT_EQ(s.aircraft_title, "B738");

    standin::SetBytes(kIcao, "");
    s = Sample();
    EXPECT_EQ(s.aircraft_title, "Unknown");
    EXPECT_EQ(s.aircraft_icao, "");

    // Blanks are a text.
    standin::SetBytes(kDescrip, "  ");
    EXPECT_EQ(Sample().aircraft_title, "  ");

    // byte[40] filled to the last byte: all 40 kept, no terminator needed.
    const std::string forty(40, 'T');
    standin::SetBytes(kTail, forty);
    EXPECT_EQ(Sample().aircraft_tail, forty);

    // Longer data than the maximum (a variable-length dataref) keeps its first bytes.
    standin::Publish(kTail, xplmType_Data);
    standin::SetBytes(kTail, forty + "XYZ");
    EXPECT_EQ(Sample().aircraft_tail, forty);
    standin::SetBytes(kLivery, std::string(1500, 'L'));
    standin::SetBytes(kAuthor, "Demo\0Works");
    s = Sample();
    EXPECT_EQ(s.livery_path, std::string(1024, 'L'));
    EXPECT_EQ(s.aircraft_author, "Demo");

    // A character cut at byte 40 reaches the client as U+FFFD, never as a
    // broken sequence that would fail the text frame.
    standin::SetBytes(kTail, std::string(39, 'A') + "\xC3\xA9");
    s = Sample();
    EXPECT_EQ(s.aircraft_tail, std::string(39, 'A') + "\xC3");
    EXPECT_NE(vantorra::EncodeTelemetryJson(s).find("\"aircraft_tail\":\"" + std::string(39, 'A') + "\xEF\xBF\xBD\""),
              std::string::npos);
}

TEST(ReadDatarefString, ReadsNothingForAnEmptyHandleOrNoBytes) {
    standin::ResetDatarefs();
    EXPECT_EQ(vantorra::ReadDatarefString(nullptr, 40), "");
    const XPLMDataRef h = standin::Publish("test/text", xplmType_Data);
    EXPECT_EQ(vantorra::ReadDatarefString(h, 40), "");  // the host reports 0 bytes
    standin::SetBytes("test/text", "abcdef");
    EXPECT_EQ(vantorra::ReadDatarefString(h, 3), "abc");
    EXPECT_EQ(standin::GetReadCounts().b, 2);

    // Into a text kept from an earlier read: nothing of that read shows.
    std::string kept;
    vantorra::ReadDatarefString(h, 40, kept);
    EXPECT_EQ(kept, "abcdef");
    standin::SetBytes("test/text", "xy");
    vantorra::ReadDatarefString(h, 40, kept);
    EXPECT_EQ(kept, "xy");
    standin::SetBytes("test/text", "");
    vantorra::ReadDatarefString(h, 40, kept);
    EXPECT_EQ(kept, "");
    vantorra::ReadDatarefString(nullptr, 40, kept);
    EXPECT_EQ(kept, "");
    standin::ResetDatarefs();
}

struct GroundCase {
    bool onGround;
    float groundSpeed;  // m/s
    float verticalSpeed;
    float gs, speed, vs;  // expected knots, knots, feet per minute
};

TEST_P(Sampling, SettlesSpeedsOnTheGround) {
    const float ias = 140.0f;
    const GroundCase cases[] = {
        {true, 1.0f, 300.0f, 0.0f, 0.0f, 0.0f},              // 1.94384 kt is below 2
        {true, 10.0f, 300.0f, 19.4384f, 19.4384f, 0.0f},     // taxiing: speed is ground speed
        {true, -5.0f, 0.0f, 0.0f, 0.0f, 0.0f},               // backing up is below 2 too
        {false, 0.5f, -700.0f, 0.97192f, ias, -700.0f},      // airborne: kept however small
        {false, 100.0f, 1500.0f, 194.384f, ias, 1500.0f},
    };
    for (const GroundCase& c : cases) {
        standin::SetInt(kOnGround, c.onGround ? 1 : 0);
        standin::SetFloat(kGroundspeed, c.groundSpeed);
        standin::SetFloat(kVs, c.verticalSpeed);
        standin::SetFloat(kIas, ias);
        const TelemetrySample s = Sample();
        EXPECT_EQ(s.on_ground, c.onGround);
        EXPECT_EQ(s.gs_kts, c.gs) << c.groundSpeed;
        EXPECT_EQ(s.speed_kts, c.speed) << c.groundSpeed;
        EXPECT_EQ(s.vs_fpm, c.vs) << c.groundSpeed;
        EXPECT_EQ(s.ias_kts, ias);
    }
}

struct EngineCase {
    const char* what;
    std::vector<float> n1;
    std::vector<int> running;
    float meanN1;
    bool engines;
};

TEST_P(Sampling, AveragesN1OverTheEnginesThatTurn) {
    const EngineCase cases[] = {
        {"one running, one windmilling", {20, 4}, {}, 20.0f, true},
        {"5 is not above 5", {5, 5, 5, 5, 5, 5, 5, 5}, {}, 0.0f, false},
        {"6 is no running engine", {6, 6, 6, 6, 6, 6, 6, 6}, {}, 6.0f, false},
        {"running flag without N1", {}, {0, 0, 0, 1}, 0.0f, true},
        {"mean of the turning ones", {90, 0, 85.5f, 6}, {}, (90.0f + 85.5f + 6.0f) / 3.0f, true},
        {"not a number left out", {kNaN, 40}, {}, 40.0f, true},
        {"engines 9 and up are not read", {0, 0, 0, 0, 0, 0, 0, 0, 95, 95}, {0, 0, 0, 0, 0, 0, 0, 0, 1}, 0.0f, false},
    };
    for (const EngineCase& c : cases) {
        standin::SetFloatArray(kN1, c.n1);
        standin::SetIntArray(kRunning, c.running);
        const TelemetrySample s = Sample();
        EXPECT_EQ(s.engine_n1_pct, c.meanN1) << c.what;
        EXPECT_EQ(s.engines_running, c.engines) << c.what;
    }

    standin::SetFloatArray(kFuelFlow, {0.5f, 0.0f, 0.5f, 0, 0, 0, 0, 0, 9.0f});
    EXPECT_EQ(Sample().fuel_flow_kgh, 3600.0f);
}

TEST_P(Sampling, ComparesThresholdsStrictly) {
    struct Case {
        const char* path;
        float value;
        bool TelemetrySample::*flag;
        bool expected;
    };
    const Case cases[] = {
        {kThrottle, -0.05f, &TelemetrySample::reverse_thrust, false},
        {kThrottle, -0.06f, &TelemetrySample::reverse_thrust, true},
        {kThrottle, -1.0f, &TelemetrySample::reverse_thrust, true},  // full reverse
        {kThrottle, 1.0f, &TelemetrySample::reverse_thrust, false},   // full forward
        {kThrottle, kNaN, &TelemetrySample::reverse_thrust, false},
        {kGear, 0.5f, &TelemetrySample::gear_down, false},
        {kGear, 0.51f, &TelemetrySample::gear_down, true},
        {kGear, kNaN, &TelemetrySample::gear_down, false},
        {kParkBrake, 0.5f, &TelemetrySample::parking_brake, false},
        {kParkBrake, 0.51f, &TelemetrySample::parking_brake, true},
    };
    for (const Case& c : cases) {
        standin::ResetDatarefs();
        standin::PublishXPlaneDatarefs(GetParam());
        if (std::string(c.path) == kParkBrake) {
            standin::SetFloat(c.path, c.value);
        } else {
            standin::SetFloatArray(c.path, {c.value, 1.0f});  // element 0 is the one that counts
        }
        EXPECT_EQ(Sample().*c.flag, c.expected) << c.path << " " << c.value;
    }
    standin::SetInt(kPaused, 1);
    EXPECT_TRUE(Sample().sim_paused);
}

// m_fixed is X-Plane's payload; the empty weight is what the total leaves.
TEST_P(Sampling, DerivesWeights) {
    struct Case {
        float total, fuel, fixed, payload, empty;
    };
    const Case cases[] = {
        {70000, 10000, 45000, 45000, 15000},
        {68250, 9800, 14350, 14350, 44100},
        {50000, 10000, 45000, 45000, 0},  // payload and fuel above the total
        {55000, 10000, 45000, 45000, 0},  // exactly nothing left
        {kNaN, 10000, 45000, 45000, 0},
        {70000, 10000, 0, 0, 60000},      // nothing aboard
    };
    for (const Case& c : cases) {
        standin::SetFloat(kTotal, c.total);
        standin::SetFloat(kFuel, c.fuel);
        standin::SetFloat(kFixed, c.fixed);
        const TelemetrySample s = Sample();
        EXPECT_EQ(s.payload_kg, c.payload) << c.total;
        EXPECT_EQ(s.empty_weight_kg, c.empty) << c.total;
        EXPECT_EQ(s.fuel_weight_kg, c.fuel);
        if (!std::isnan(c.total)) {
            EXPECT_EQ(s.gross_weight_kg, c.total);
        }
    }
}

// Converted in 32-bit arithmetic: for these values a double product (or a
// double product narrowed) shows another last digit than the float one.
TEST_P(Sampling, ConvertsUnitsIn32BitArithmetic) {
    standin::SetDouble(kElevation, 529.269958);  // 1736.44995 ft in float, 1736.45005 in double
    standin::SetFloat(kAgl, 1000.0f);
    standin::SetFloat(kTas, 500.889984f);  // 973.7 kt in float, 973.6 through double
    standin::SetFloat(kFlaps, 0.25f);
    standin::SetFloat(kSpeedbrake, 0.75f);
    standin::SetFloat(kMach, 0.78f);
    standin::SetDouble(kLatitude, 47.46213456789);
    const TelemetrySample s = Sample();
    EXPECT_EQ(s.lat, static_cast<float>(47.46213456789));
    EXPECT_EQ(s.flaps_pct, 25.0f);
    EXPECT_EQ(s.spoilers_pct, 75.0f);
    EXPECT_EQ(s.mach, 0.78f);
    const std::string text = vantorra::EncodeTelemetryJson(s);
    EXPECT_NE(text.find("\"alt_ft\":1736.4,"), std::string::npos) << text;
    EXPECT_NE(text.find("\"tas_kts\":973.7,"), std::string::npos) << text;
    EXPECT_NE(text.find("\"alt_agl_ft\":3280.8,"), std::string::npos) << text;
}

// The worked example of the message, from a host: datarefs in X-Plane's own
// units whose sample is the known 843 bytes. The weights show m_fixed as the
// payload and the empty weight as what the total leaves.
TEST_P(Sampling, AHostGivesTheKnownMessageByteForByte) {
    using namespace standin;
    SetBytes(kIcao, "B738");
    SetBytes(kTail, "D-ADEM");
    SetBytes(kDescrip, "Demo 737 \"Classic\"");
    SetBytes(kAuthor, "Demo Works");
    SetBytes(kLivery, "Liveries\\Demo Blue\\");
    SetDouble(kLatitude, 47.4621);
    SetDouble("sim/flightmodel/position/longitude", 8.5342);
    SetDouble(kElevation, 5280.3 / 3.28084);  // metres
    SetFloat(kAgl, 3892.7f / 3.28084f);
    SetFloat("sim/flightmodel/position/psi", 282.4f);
    SetFloat("sim/flightmodel/position/hpath", 279.8f);
    SetFloat(kIas, 180.2f);
    SetFloat(kTas, 196.9f / 1.94384f);         // metres per second
    SetFloat(kGroundspeed, 201.4f / 1.94384f);
    SetFloat(kMach, 0.3021f);
    SetFloat(kVs, 1250.0f);
    SetFloat("sim/flightmodel/position/theta", 7.5f);
    SetFloat("sim/flightmodel/position/phi", -3.14f);
    SetIntArray(kRunning, {1, 1});
    SetInt(kSimSpeed, 1);
    SetFloat(kFlaps, 0.05f);
    SetFloatArray(kN1, {88.2f, 88.3f});
    SetFloatArray(kFuelFlow, {2405.5f / 7200.0f, 2405.5f / 7200.0f});  // kilograms per second
    SetFloat(kTotal, 68250.0f);
    SetFloat(kFuel, 9800.0f);
    SetFloat(kFixed, 14350.0f);
    SetFloatArray(kThrottle, {0.92f, 0.92f});
    SetInt(kCom1, 118100);
    SetInt(kCom1Standby, 121800);
    SetInt(kCom2, 121500);
    SetInt(kCom2Standby, 122800);
    SetInt(kTransponder, 4721);
    const std::string text = vantorra::EncodeTelemetryJson(Sample());
    EXPECT_EQ(text.size(), testkit::kDemoMessageBytes);
    EXPECT_EQ(text, testkit::kDemoMessage);
}

std::string ProfileName(const ::testing::TestParamInfo<const char*>& profile) {
    std::string name = std::string("v") + profile.param;
    for (char& c : name) {
        if (c == '.') c = '_';
    }
    return name;
}

INSTANTIATE_TEST_SUITE_P(XPlane, Sampling, ::testing::ValuesIn(kProfiles), ProfileName);

// Every allocation of this test program, counted while `counting` is set.
std::atomic<bool> counting{false};
std::atomic<long> allocations{0};

// The sending tick's own work, sampling into a kept sample and encoding into
// a kept text, allocates nothing once both have grown: the host's thread
// pays no trip to the allocator twice a second.
TEST(SendingTick, SamplesAndEncodesWithoutAllocatingOnceWarm) {
    standin::ResetDatarefs();
    standin::PublishXPlaneDatarefs(standin::kNewestXPlane);
    standin::SetBytes(kIcao, std::string(40, 'I'));
    standin::SetBytes(kTail, "HB-VAB");
    standin::SetBytes(kDescrip, "Boeing 737-800");
    standin::SetBytes(kAuthor, std::string(500, 'A'));
    standin::SetBytes(kLivery, std::string(1024, 'L'));
    vantorra::BindDatarefs();
    TelemetrySample sample;
    std::string message;
    vantorra::SampleTelemetry(sample);
    vantorra::EncodeTelemetryJson(sample, message);
    const std::string first = message;

    // The title's two fallbacks too: the ICAO code, then "Unknown".
    const char* const descriptions[] = {"Boeing 737-800", "", ""};
    const char* const icaos[] = {"B738", "B738", ""};
    for (int i = 0; i < 3; ++i) {
        standin::SetBytes(kDescrip, descriptions[i]);
        standin::SetBytes(kIcao, icaos[i]);
        allocations = 0;
        counting = true;
        vantorra::SampleTelemetry(sample);
        vantorra::EncodeTelemetryJson(sample, message);
        counting = false;
        EXPECT_EQ(allocations.load(), 0) << i;
    }
    EXPECT_EQ(sample.aircraft_title, "Unknown");
    EXPECT_LT(message.size(), first.size());
    standin::ResetDatarefs();
}

}  // namespace

// The replaced pair uses malloc and free, which GCC cannot see through.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

void* operator new(std::size_t size) {
    if (counting) ++allocations;
    if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
    throw std::bad_alloc();
}

void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
