// The order of the airport files: the ini's enabled packs top to bottom,
// the global airports where the tag (X-Plane 12) or the pack (X-Plane 11)
// puts them, after the packs without either, the default file last.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "airports/scenery_order.h"

namespace {

using vantorra::AirportFileKind;
using vantorra::AirportFilesFromIni;

// Ends in a slash because a relative pack path is joined straight onto it: "Custom Scenery/A/"
// becomes "/xp/Custom Scenery/A/". An absolute pack path is expected without it.
const std::string kFolder = "/xp/";
const std::string kGlobal12 = "/xp/Global Scenery/Global Airports/Earth nav data/apt.dat";
const std::string kDefault = "/xp/Resources/default scenery/default apt dat/Earth nav data/apt.dat";

// Puts no slash of its own in between, so p has to end in one, even for a pack the ini lists
// without it.
std::string Pack(const std::string& p) {
    return p + "Earth nav data/apt.dat";
}

TEST(SceneryOrder, TheSimulatorsOrderFromEachKindOfIni) {
    // The head ends its lines in CRLF while most cases go on with a bare LF, so one text mixes
    // both endings. A carriage return left on a pack line would show up in the expected path.
    const std::string head = "I\r\n1000 Version\r\nSCENERY\r\n\r\n";
    // In the case with a pack listed twice, "Custom Scenery/A" gains its slash and then equals
    // "Custom Scenery/A/", so the two lines give one file, at the place of the first.
    struct Case {
        const char* name;
        std::string ini;
        // Handed over beside the text, as an ini that is absent and one without pack lines are
        // separate inputs. Both end in the global airports and the default file.
        bool found;
        std::vector<std::string> files;
    } cases[] = {
        {"no ini: the global airports, then the default file", "", false, {kGlobal12, kDefault}},
        {"X-Plane 12: the tag where it stands",
         head + "SCENERY_PACK Custom Scenery/EDDL Custom/\r\nSCENERY_PACK *GLOBAL_AIRPORTS*\r\n"
                "SCENERY_PACK Custom Scenery/Ortho/\r\n",
         true,
         {Pack("/xp/Custom Scenery/EDDL Custom/"), kGlobal12, Pack("/xp/Custom Scenery/Ortho/"), kDefault}},
        {"disabled packs are skipped, the order kept",
         head + "SCENERY_PACK_DISABLED Custom Scenery/Off/\nSCENERY_PACK Custom Scenery/A/\n"
                "SCENERY_PACK_DISABLED Custom Scenery/Off2/\nSCENERY_PACK Custom Scenery/B/\n",
         true,
         {Pack("/xp/Custom Scenery/A/"), Pack("/xp/Custom Scenery/B/"), kGlobal12, kDefault}},
        {"no tag: the global airports after the listed packs",
         head + "SCENERY_PACK Custom Scenery/A/\nSCENERY_PACK Custom Scenery/B/\n", true,
         {Pack("/xp/Custom Scenery/A/"), Pack("/xp/Custom Scenery/B/"), kGlobal12, kDefault}},
        {"X-Plane 11: Custom Scenery/Global Airports is a pack like any other",
         head + "SCENERY_PACK Custom Scenery/KSEA Demo/\nSCENERY_PACK Custom Scenery/Global Airports/\n"
                "SCENERY_PACK Custom Scenery/Mesh/\n",
         true,
         {Pack("/xp/Custom Scenery/KSEA Demo/"), Pack("/xp/Custom Scenery/Global Airports/"),
          Pack("/xp/Custom Scenery/Mesh/"), kGlobal12, kDefault}},
        {"absolute packs, a missing slash, tabs, a pack listed twice",
         head + "SCENERY_PACK /mnt/scenery/EGLL/\nSCENERY_PACK\tD:/Scenery/LFPG\nSCENERY_PACK Custom Scenery/A\n"
                "SCENERY_PACK Custom Scenery/A/\n",
         true,
         {Pack("/mnt/scenery/EGLL/"), Pack("D:/Scenery/LFPG/"), Pack("/xp/Custom Scenery/A/"), kGlobal12, kDefault}},
        {"lines that are no pack line", head + "SCENERY_PACKX Custom Scenery/A/\nSCENERY_PACK \n# SCENERY_PACK B/\n",
         true, {kGlobal12, kDefault}},
        {"a disabled tag: the global airports after the packs",
         head + "SCENERY_PACK_DISABLED *GLOBAL_AIRPORTS*\nSCENERY_PACK Custom Scenery/A/\n", true,
         {Pack("/xp/Custom Scenery/A/"), kGlobal12, kDefault}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const vantorra::SceneryOrder order = AirportFilesFromIni(kFolder, c.ini, c.found);
        // Whole lists of paths are compared, so a missing, extra or swapped file fails the case;
        // the kinds are left to the next test.
        std::vector<std::string> files;
        for (const vantorra::AirportFile& f : order.files) files.push_back(f.path);
        EXPECT_EQ(files, c.files);
        // Skipped, repeated and unrecognised lines are dropped without a note.
        EXPECT_TRUE(order.notes.empty());
    }
}

TEST(SceneryOrder, TheGlobalAirportsAreKnownInBothVersions) {
    const vantorra::SceneryOrder order = AirportFilesFromIni(
        kFolder, "SCENERY_PACK Custom Scenery/A/\nSCENERY_PACK Custom Scenery/Global Airports/\n", true);
    // Stops the test here on a wrong size, before the four entries are indexed.
    ASSERT_EQ(order.files.size(), 4u);
    EXPECT_EQ(order.files[0].kind, AirportFileKind::Pack);
    EXPECT_EQ(order.files[1].kind, AirportFileKind::Global);  // X-Plane 11's pack
    EXPECT_EQ(order.files[2].kind, AirportFileKind::Global);  // X-Plane 12's layer
    EXPECT_EQ(order.files[3].kind, AirportFileKind::Default);
}

TEST(SceneryOrder, AHostileIniIsCutAtTheBoundOfPacksAndSaysSo) {
    std::string ini;
    for (std::size_t i = 0; i < vantorra::kMaxSceneryPacks + 500; ++i) {
        ini += "SCENERY_PACK Custom Scenery/P" + std::to_string(i) + "/\n";
    }
    const vantorra::SceneryOrder order = AirportFilesFromIni(kFolder, ini, true);
    // The global and default files come on top of the bound, so a cut list still ends with both:
    // 4000 packs give 4002 files.
    EXPECT_EQ(order.files.size(), vantorra::kMaxSceneryPacks + 2);
    // The cut keeps the top of the list: of P0 to P4499, P3999 is the last one in.
    EXPECT_EQ(order.files[vantorra::kMaxSceneryPacks - 1].path,
              Pack("/xp/Custom Scenery/P" + std::to_string(vantorra::kMaxSceneryPacks - 1) + "/"));
    // The 500 packs too many share a single note.
    ASSERT_EQ(order.notes.size(), 1u);
    EXPECT_EQ(order.notes[0], "scenery_packs.ini lists more than 4000 packs; the rest are not read");
}

}  // namespace
