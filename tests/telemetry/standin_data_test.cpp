// The stand-in's data calls must behave as the real host's, or the sampling
// tests would pass against conversions the simulator never makes.
#include <algorithm>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "standin.h"
#include "xplm.h"

namespace {

class StandinData : public ::testing::Test {
protected:
    void SetUp() override { standin::ResetDatarefs(); }
    void TearDown() override { standin::ResetDatarefs(); }
};

TEST_F(StandinData, ReadsOfAnUndeclaredKindGiveZeroAndWriteNothing) {
    const XPLMDataRef h = standin::Publish("test/int", xplmType_Int);
    ASSERT_TRUE(standin::SetInt("test/int", 7));
    ASSERT_TRUE(standin::SetFloat("test/int", 2.5f));  // stored, but not declared
    EXPECT_EQ(XPLMGetDatai(h), 7);
    EXPECT_EQ(XPLMGetDataf(h), 0.0f);
    EXPECT_EQ(XPLMGetDatad(h), 0.0);
    float floats[2] = {9.0f, 9.0f};
    int ints[2] = {9, 9};
    char bytes[2] = {'x', 'x'};
    EXPECT_EQ(XPLMGetDatavf(h, floats, 0, 2), 0);
    EXPECT_EQ(XPLMGetDatavi(h, ints, 0, 2), 0);
    EXPECT_EQ(XPLMGetDatab(h, bytes, 0, 2), 0);
    EXPECT_EQ(XPLMGetDatavf(h, nullptr, 0, 0), 0) << "no size for an undeclared kind";
    EXPECT_EQ(floats[0], 9.0f);
    EXPECT_EQ(ints[0], 9);
    EXPECT_EQ(bytes[0], 'x');
    EXPECT_EQ(XPLMGetDataRefTypes(h), xplmType_Int);

    const standin::ReadCounts r = standin::GetReadCounts();
    EXPECT_EQ(r.i, 1);
    EXPECT_EQ(r.f, 1);
    EXPECT_EQ(r.d, 1);
    EXPECT_EQ(r.vf, 2);
    EXPECT_EQ(r.vi, 1);
    EXPECT_EQ(r.b, 1);
    EXPECT_EQ(r.types, 1);
}

TEST_F(StandinData, ArrayAndByteReadsHonourOffsetAndCount) {
    const XPLMDataRef h = standin::Publish("test/floats", xplmType_FloatArray);
    standin::SetFloatArray("test/floats", {1, 2, 3, 4, 5});
    EXPECT_EQ(XPLMGetDatavf(h, nullptr, 0, 0), 5);
    float out[8] = {};
    EXPECT_EQ(XPLMGetDatavf(h, out, 2, 8), 3);
    EXPECT_EQ(std::vector<float>(out, out + 4), (std::vector<float>{3, 4, 5, 0}));
    EXPECT_EQ(XPLMGetDatavf(h, out, 0, 2), 2);
    EXPECT_EQ(out[2], 5.0f) << "nothing written past the count";
    EXPECT_EQ(XPLMGetDatavf(h, out, 5, 8), 0);
    EXPECT_EQ(XPLMGetDatavf(h, out, -1, 8), 0);

    const XPLMDataRef b = standin::Publish("test/bytes", xplmType_Data);
    standin::SetBytes("test/bytes", "abcdef");
    EXPECT_EQ(XPLMGetDatab(b, nullptr, 0, 0), 6);
    char text[8] = {};
    EXPECT_EQ(XPLMGetDatab(b, text, 4, 8), 2);
    EXPECT_EQ(std::string(text), "ef");
}

TEST_F(StandinData, FixedSizeDataKeepsItsSize) {
    standin::PublishXPlane12Datarefs();
    const XPLMDataRef tail = XPLMFindDataRef("sim/aircraft/view/acf_tailnum");
    const XPLMDataRef n1 = XPLMFindDataRef("sim/flightmodel2/engines/N1_percent");
    const XPLMDataRef path = XPLMFindDataRef("sim/operation/override/override_planepath");
    ASSERT_NE(tail, nullptr);
    EXPECT_EQ(XPLMGetDataRefTypes(tail), xplmType_Data);
    EXPECT_EQ(XPLMGetDatab(tail, nullptr, 0, 0), 40);
    EXPECT_EQ(XPLMGetDatavf(n1, nullptr, 0, 0), 16);
    EXPECT_EQ(XPLMGetDatavi(path, nullptr, 0, 0), 20);
    EXPECT_EQ(XPLMGetDataRefTypes(XPLMFindDataRef("sim/cockpit/radios/com1_freq_hz")), xplmType_Int);
    EXPECT_EQ(XPLMGetDataRefTypes(XPLMFindDataRef("sim/flightmodel/position/latitude")), xplmType_Double);

    standin::SetBytes("sim/aircraft/view/acf_tailnum", "D-ADEM");
    char text[41];
    std::fill(text, text + 41, 'x');
    EXPECT_EQ(XPLMGetDatab(tail, text, 0, 40), 40);
    EXPECT_EQ(std::string(text, 7), std::string("D-ADEM\0", 7));
    EXPECT_EQ(text[39], '\0');
    EXPECT_EQ(text[40], 'x');
    standin::SetFloatArray("sim/flightmodel2/engines/N1_percent", {50, 60});
    EXPECT_EQ(XPLMGetDatavf(n1, nullptr, 0, 0), 16);
}

TEST_F(StandinData, UnknownAndStaleHandlesReadZero) {
    EXPECT_EQ(XPLMFindDataRef("test/none"), nullptr);
    EXPECT_EQ(XPLMFindDataRef(nullptr), nullptr);
    EXPECT_EQ(XPLMGetDatai(nullptr), 0);
    EXPECT_EQ(XPLMGetDataRefTypes(nullptr), xplmType_Unknown);
    const XPLMDataRef old = standin::Publish("test/int", xplmType_Int);
    standin::SetInt("test/int", 5);
    EXPECT_EQ(standin::Publish("test/int", xplmType_Int), old) << "re-declaring keeps the handle";
    standin::ResetDatarefs();
    const XPLMDataRef fresh = standin::Publish("test/int", xplmType_Int);
    standin::SetInt("test/int", 6);
    EXPECT_NE(fresh, old);
    EXPECT_EQ(XPLMGetDatai(old), 0);
    EXPECT_EQ(XPLMGetDataRefTypes(old), xplmType_Unknown);
    EXPECT_EQ(XPLMGetDatai(fresh), 6);
    EXPECT_FALSE(standin::SetInt("test/none", 1));
}

TEST_F(StandinData, SetsFromTextByTheDeclaredKind) {
    const XPLMDataRef i = standin::Publish("test/int", xplmType_Int);
    const XPLMDataRef fd = standin::Publish("test/fd", xplmType_Float | xplmType_Double);
    const XPLMDataRef vi = standin::Publish("test/ints", xplmType_IntArray);
    const XPLMDataRef b = standin::Publish("test/bytes", xplmType_Data);
    EXPECT_TRUE(standin::SetFromText("test/int", "12345"));
    EXPECT_FALSE(standin::SetFromText("test/int", "12.5"));
    EXPECT_FALSE(standin::SetFromText("test/int", "12x"));
    EXPECT_EQ(XPLMGetDatai(i), 12345);
    EXPECT_TRUE(standin::SetFromText("test/fd", "0.5"));
    EXPECT_EQ(XPLMGetDataf(fd), 0.5f);
    EXPECT_EQ(XPLMGetDatad(fd), 0.5);
    EXPECT_TRUE(standin::SetFromText("test/ints", "1, 0,1"));
    int ints[4] = {};
    EXPECT_EQ(XPLMGetDatavi(vi, ints, 0, 4), 3);
    EXPECT_EQ(std::vector<int>(ints, ints + 3), (std::vector<int>{1, 0, 1}));
    EXPECT_FALSE(standin::SetFromText("test/ints", "1,,1"));
    EXPECT_TRUE(standin::SetFromText("test/bytes", "B738, 0.5"));
    EXPECT_EQ(XPLMGetDatab(b, nullptr, 0, 0), 9);
    EXPECT_FALSE(standin::SetFromText("test/none", "1"));
}

// The facts file as the stand-in reads it: every version column, every type
// it writes understood, so that no dataref of it is silently left out.
TEST_F(StandinData, ReadsEveryTypeOfTheFactsFile) {
    const std::vector<std::string> versions = standin::XPlaneVersions();
    ASSERT_GE(versions.size(), 2u);
    EXPECT_EQ(versions.back(), standin::kNewestXPlane);
    EXPECT_NE(std::find(versions.begin(), versions.end(), "11.40"), versions.end());

    std::istringstream file(standin::XPlaneDatarefsText());
    std::string line;
    std::vector<std::size_t> perVersion(versions.size());
    int rows = 0;
    bool header = true;
    while (std::getline(file, line)) {
        if (line.empty() || line[0] == '#') continue;
        std::vector<std::string> cells;
        std::istringstream split(line);
        for (std::string cell; std::getline(split, cell, '\t');) cells.push_back(cell);
        if (header) {
            header = false;
            continue;
        }
        ++rows;
        ASSERT_GT(cells.size(), versions.size()) << line;
        for (std::size_t v = 0; v < versions.size(); ++v) {
            const std::string& cell = cells[v + 1];
            if (cell == "-") continue;
            XPLMDataTypeID types = 0;
            std::size_t size = 0;
            EXPECT_TRUE(standin::ParseXPlaneType(cell, &types, &size)) << cells[0] << " " << cell;
            ++perVersion[v];
        }
    }
    EXPECT_GT(rows, 38);
    for (std::size_t v = 0; v < versions.size(); ++v) {
        EXPECT_EQ(standin::XPlaneDatarefs(versions[v]).size(), perVersion[v]) << versions[v];
    }

    struct Case {
        const char* cell;
        XPLMDataTypeID types;
        std::size_t size;
    };
    const Case cases[] = {
        {"int", xplmType_Int, 0},          {"float", xplmType_Float, 0},
        {"double", xplmType_Double, 0},    {"float[16]", xplmType_FloatArray, 16},
        {"int[20]", xplmType_IntArray, 20}, {"byte[260]", xplmType_Data, 260},
        {"byte[]", xplmType_Data, 0},
    };
    for (const Case& c : cases) {
        XPLMDataTypeID types = 0;
        std::size_t size = 99;
        ASSERT_TRUE(standin::ParseXPlaneType(c.cell, &types, &size)) << c.cell;
        EXPECT_EQ(types, c.types) << c.cell;
        EXPECT_EQ(size, c.size) << c.cell;
    }
    for (const char* bad : {"", "-", "float[]", "int[0]", "int[x]", "byte", "byte[4", "string", "float[8]x"}) {
        XPLMDataTypeID types = 0;
        std::size_t size = 0;
        EXPECT_FALSE(standin::ParseXPlaneType(bad, &types, &size)) << bad;
    }
}

// A version's datarefs and nothing else, each with its type and size: a path
// the version lacks stays unknown, so setting it fails and the plugin finds
// nothing there, as in that simulator.
TEST_F(StandinData, PublishesExactlyWhatTheVersionPublishes) {
    struct Case {
        const char* version;
        const char* path;
        XPLMDataTypeID types;  // 0: not published
        int size;              // elements or bytes a null buffer reports
    };
    const Case cases[] = {
        {"11.40", "sim/flightmodel2/engines/N1_percent", xplmType_FloatArray, 8},
        {"12.1.0", "sim/flightmodel2/engines/N1_percent", xplmType_FloatArray, 16},
        {"11.40", "sim/cockpit2/engine/actuators/throttle_jet_rev_ratio", xplmType_FloatArray, 8},
        {"11.20", "sim/cockpit2/engine/actuators/throttle_jet_rev_ratio", 0, 0},
        {"11.40", "sim/cockpit2/controls/flap_system_deploy_ratio", 0, 0},
        {"12.1.0", "sim/cockpit2/controls/flap_system_deploy_ratio", xplmType_Float, 0},
        {"11.40", "sim/aircraft/view/acf_livery_path", xplmType_Data, 1024},
        {"12.1.0", "sim/aircraft/view/acf_livery_path", xplmType_Data, 0},  // varying length
        {"12.1.0", "sim/operation/override/override_planepath", xplmType_IntArray, 20},
        {"12.1.0", "sim/time/sim_speed", xplmType_Int, 0},
        {"11.40", "sim/cockpit2/radios/actuators/com1_frequency_hz_833", xplmType_Int, 0},
        {"12.1.0", "sim/flightmodel/position/Mach_number", 0, 0},
        {"12.1.0", "sim/flightmodel2/controls/spoiler_ratio", 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.version) + " " + c.path);
        standin::ResetDatarefs();
        ASSERT_TRUE(standin::PublishXPlaneDatarefs(c.version));
        const XPLMDataRef h = XPLMFindDataRef(c.path);
        if (c.types == 0) {
            EXPECT_EQ(h, nullptr);
            EXPECT_FALSE(standin::SetFromText(c.path, "1"));
            EXPECT_EQ(XPLMFindDataRef(c.path), nullptr);
            continue;
        }
        ASSERT_NE(h, nullptr);
        EXPECT_EQ(XPLMGetDataRefTypes(h), c.types);
        const int size = c.types == xplmType_FloatArray ? XPLMGetDatavf(h, nullptr, 0, 0)
                         : c.types == xplmType_IntArray ? XPLMGetDatavi(h, nullptr, 0, 0)
                         : c.types == xplmType_Data     ? XPLMGetDatab(h, nullptr, 0, 0)
                                                        : 0;
        EXPECT_EQ(size, c.size);
    }

    // Every path published is one of the version's, and the count is the file's.
    for (const char* version : {"11.40", "12.1.0"}) {
        standin::ResetDatarefs();
        standin::ResetReadCounts();
        ASSERT_TRUE(standin::PublishXPlaneDatarefs(version));
        const std::vector<standin::DeclaredDataref> declared = standin::XPlaneDatarefs(version);
        for (const standin::DeclaredDataref& d : declared) {
            EXPECT_EQ(XPLMGetDataRefTypes(XPLMFindDataRef(d.path.c_str())), d.types) << version << " " << d.path;
        }
    }
    standin::ResetDatarefs();
    EXPECT_FALSE(standin::PublishXPlaneDatarefs("13"));
    EXPECT_EQ(XPLMFindDataRef("sim/time/paused"), nullptr);
}

// Each version the stand-in plays shows a build number as X-Plane numbers
// its builds (10.51b5 is 105105): growing with the version, below 120000 for
// every 11.x and from it on for 12.x, published with the version's datarefs.
TEST_F(StandinData, EachVersionShowsItsBuildNumber) {
    const std::pair<const char*, int> known[] = {
        {"11.00", 110001}, {"11.40", 114001}, {"12.0.0", 120001}, {"12.0.8", 120801}, {"12.1.0", 121001},
        {"10.51", 105101}, {"12", 0}, {"twelve", 0}, {"12.0.10", 0}, {"", 0},
    };
    for (const auto& k : known) EXPECT_EQ(standin::XPlaneBuildNumber(k.first), k.second) << k.first;
    int last = 0;
    for (const std::string& version : standin::XPlaneVersions()) {
        SCOPED_TRACE(version);
        standin::ResetDatarefs();
        ASSERT_TRUE(standin::PublishXPlaneDatarefs(version));
        const int build = XPLMGetDatai(XPLMFindDataRef("sim/version/xplane_internal_version"));
        EXPECT_EQ(build, standin::XPlaneBuildNumber(version));
        EXPECT_GT(build, last);
        EXPECT_EQ(build >= 120000, version.rfind("12.", 0) == 0);
        last = build;
    }
}

}  // namespace
