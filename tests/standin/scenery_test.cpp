// The stand-in's scenery folder, the geodesy its truth is measured with, the
// runway it places a contact on, and the landing commands that move the
// contact: what the runway tests through the real plugin take as the truth.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "control.h"
#include "flight.h"
#include "geodesy.h"
#include "landing.h"
#include "scenery.h"
#include "standin.h"

namespace {

using namespace simhost;
namespace fs = std::filesystem;

// Binary mode keeps the line ends as written, so texts can be compared byte for byte. A file that
// can't be opened gives an empty string.
std::string Slurp(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

struct TempFolder {
    fs::path path;
    TempFolder() {
        std::string error;
        path = MakeSceneryFolder(&error);
        // EXPECT and not ASSERT, because a fatal assertion returns from its function and can't be
        // used in a constructor. The destructor removes the folder even when an ASSERT ends the
        // test early.
        EXPECT_FALSE(path.empty()) << error;
    }
    ~TempFolder() { RemoveSceneryFolder(path.string()); }
};

// The pointer leads into the caller's vector and is good only while that vector lives unchanged.
// An ID that is not there gives nullptr, which some tests expect.
const SceneryAirport* Find(const std::vector<SceneryAirport>& airports, const std::string& id) {
    for (const SceneryAirport& a : airports) {
        if (a.id == id) return &a;
    }
    return nullptr;
}

// The sign is taken from the degrees alone and laid over the whole sum: -37, 57, 3.7203 gives
// -37.95103, where adding the minutes to -37 would give about -36.05. Minutes and seconds are
// therefore passed as positive numbers.
double Dms(double degrees, double minutes, double seconds) {
    const double v = std::fabs(degrees) + minutes / 60.0 + seconds / 3600.0;
    return degrees < 0.0 ? -v : v;
}

// Geoscience Australia's worked example of Vincenty's formulae (GDA, GRS80,
// whose flattening differs from WGS-84's in the ninth digit: far below a
// millimetre over these 55 km): Flinders Peak to Buninyong.
TEST(GeodesyTest, VincentyGivesThePublishedFlindersPeakToBuninyongLine) {
    const double lat1 = Dms(-37, 57, 3.72030), lon1 = Dms(144, 25, 29.52440);
    const double lat2 = Dms(-37, 39, 10.15610), lon2 = Dms(143, 55, 35.38390);
    const GeodesicLine line = VincentyInverse(lat1, lon1, lat2, lon2);
    EXPECT_TRUE(line.converged);
    EXPECT_NEAR(line.metres, 54972.271, 0.001);
    EXPECT_NEAR(line.azimuth1, Dms(306, 52, 5.37), 0.01 / 3600.0);
    // The published reverse azimuth, from Buninyong back: ours is onwards.
    EXPECT_NEAR(line.azimuth2, Dms(127, 10, 25.07) + 180.0, 0.01 / 3600.0);

    double lat = 0.0, lon = 0.0;
    // The way back: the direct solution, given the azimuth and length just found, must arrive at
    // the second point.
    VincentyDirect(lat1, lon1, line.azimuth1, line.metres, &lat, &lon);
    EXPECT_NEAR(lat, lat2, 1e-8);  // about a millimetre
    EXPECT_NEAR(lon, lon2, 1e-8);
    // Coincident points are a case of their own, since the inverse formula divides by the sine of
    // the angle between the points, which is zero here.
    EXPECT_EQ(VincentyInverse(lat1, lon1, lat1, lon1).metres, 0.0);
}

TEST(SceneryTest, TheFolderIsLaidOutAsXPlane12AndTheCustomPackSitsAboveTheGlobalAirports) {
    TempFolder tmp;
    std::string error;
    ASSERT_TRUE(WriteScenery(tmp.path.string(), SceneryLayout::XPlane12, &error)) << error;
    // The order of the lines matters, as a pack listed earlier lies above the later ones. The
    // disabled pack comes first, so a reader that overlooked its keyword would take that pack's
    // EDDL.
    EXPECT_EQ(Slurp(tmp.path / "Custom Scenery" / "scenery_packs.ini"),
              "I\n1000 Version\nSCENERY\n\n"
              "SCENERY_PACK_DISABLED Custom Scenery/Vantorra EDDL old/\n"
              "SCENERY_PACK Custom Scenery/Vantorra EDDL moved thresholds/\n"
              "SCENERY_PACK Custom Scenery/zOrtho4XP_+51+006/\n"
              "SCENERY_PACK *GLOBAL_AIRPORTS*\n");
    const std::string globalText = Slurp(tmp.path / "Global Scenery" / "Global Airports" / "Earth nav data" / "apt.dat");
    const std::vector<SceneryAirport> global = ParseAirports(globalText);
    const std::vector<SceneryAirport> custom =
        ParseAirports(Slurp(tmp.path / "Custom Scenery" / "Vantorra EDDL moved thresholds" / "Earth nav data" / "apt.dat"));
    const std::vector<SceneryAirport> disabled =
        ParseAirports(Slurp(tmp.path / "Custom Scenery" / "Vantorra EDDL old" / "Earth nav data" / "apt.dat"));
    EXPECT_EQ(globalText.rfind("I\n1200 Version", 0), 0u);
    EXPECT_EQ(globalText.substr(globalText.size() - 4), "\n99\n");

    // The shared excerpt's airports as it writes them, row for row.
    const std::vector<SceneryAirport> excerpt = ParseAirports(standin::TestAirportsText());
    // Without a fixed count the loop below could pass on an empty list.
    ASSERT_EQ(excerpt.size(), 2u);
    for (const SceneryAirport& a : excerpt) {
        const SceneryAirport* written = Find(global, a.id);
        ASSERT_NE(written, nullptr) << a.id;
        EXPECT_EQ(written->text, a.text);
    }
    // LSZH where the flight rolls; several hundred generated airports, each
    // ID once, none within 15 km of a real one.
    const SceneryAirport* zurich = Find(global, "LSZH");
    ASSERT_NE(zurich, nullptr);
    double lat34, lon34, lat16, lon16;
    FlightDepartureRunway(&lat34, &lon34, &lat16, &lon16);
    ASSERT_EQ(zurich->runways.size(), 1u);
    EXPECT_EQ(zurich->runways[0].ends[1].designator, "34");
    // The scenery keeps the 16 end first and the 34 end second, while the flight hands out 34
    // before 16, hence the crossed indices.
    EXPECT_NEAR(VincentyInverse(zurich->runways[0].ends[1].lat, zurich->runways[0].ends[1].lon, lat34, lon34).metres, 0.0, 0.01);
    EXPECT_NEAR(VincentyInverse(zurich->runways[0].ends[0].lat, zurich->runways[0].ends[0].lon, lat16, lon16).metres, 0.0, 0.01);
    EXPECT_GE(global.size(), 300u);
    std::set<std::string> ids;
    std::set<int> kinds;
    for (const SceneryAirport& a : global) {
        // The insertion reports false for an ID already in the set, which is how a duplicate
        // shows.
        EXPECT_TRUE(ids.insert(a.id).second) << a.id;
        kinds.insert(a.header);
        // Generated airports are told by the prefix XV. The others skip the distance check, or a
        // real airport would be measured against itself.
        if (a.id.rfind("XV", 0) != 0) continue;
        for (const SceneryAirport* real : {Find(global, "EDDL"), Find(global, "KSFO"), zurich}) {
            for (const SceneryRunway& r : a.runways) {
                for (const SceneryRunwayEnd& e : r.ends) {
                    EXPECT_GT(VincentyInverse(e.lat, e.lon, real->runways[0].ends[0].lat, real->runways[0].ends[0].lon).metres,
                              15000.0) << a.id << " near " << real->id;
                }
            }
        }
    }
    // Comparing whole sets demands that each of the three header codes occurs and that no other
    // does.
    EXPECT_EQ(kinds, (std::set<int>{1, 16, 17}));

    // The custom EDDL: 05R's end kept and its displaced threshold 450 m, 23L's end 120 m nearer.
    const SceneryAirport* moved = Find(custom, "EDDL");
    const SceneryAirport* original = Find(global, "EDDL");
    ASSERT_NE(moved, nullptr);
    ASSERT_EQ(moved->runways.size(), 2u);
    const SceneryRunway& r05 = moved->runways[1];
    const SceneryRunway& g05 = original->runways[1];
    EXPECT_EQ(r05.ends[0].designator, "05R");
    // Exact equality is meant here: the kept end must read back as the very same number, not
    // merely as a nearby place.
    EXPECT_EQ(r05.ends[0].lat, g05.ends[0].lat);
    EXPECT_EQ(r05.ends[0].lon, g05.ends[0].lon);
    EXPECT_EQ(r05.ends[0].displacedM, 450.0);
    // The end lies 120 m from its old place and the runway is 120 m shorter. Only together do
    // these show that the end moved inwards along the centreline and not sideways.
    EXPECT_NEAR(VincentyInverse(r05.ends[1].lat, r05.ends[1].lon, g05.ends[1].lat, g05.ends[1].lon).metres, 120.0, 0.01);
    EXPECT_NEAR(VincentyInverse(r05.ends[0].lat, r05.ends[0].lon, r05.ends[1].lat, r05.ends[1].lon).metres,
                VincentyInverse(g05.ends[0].lat, g05.ends[0].lon, g05.ends[1].lat, g05.ends[1].lon).metres - 120.0, 0.01);
    // The disabled pack's EDDL would name the runway otherwise.
    ASSERT_NE(Find(disabled, "EDDL"), nullptr);
    EXPECT_EQ(Find(disabled, "EDDL")->runways[1].ends[0].designator, "06");

    // The same folder on every run.
    TempFolder again;
    ASSERT_TRUE(WriteScenery(again.path.string(), SceneryLayout::XPlane12, &error)) << error;
    // The generated airports have to come out the same each time, so a second folder must match
    // the first byte for byte.
    EXPECT_EQ(Slurp(again.path / "Global Scenery" / "Global Airports" / "Earth nav data" / "apt.dat"), globalText);
}

TEST(SceneryTest, XPlane11KeepsTheGlobalAirportsAsAPackAndZurichInTheDefaultFile) {
    TempFolder tmp;
    std::string error;
    ASSERT_TRUE(WriteScenery(tmp.path.string(), SceneryLayout::XPlane11, &error)) << error;
    const std::string ini = Slurp(tmp.path / "Custom Scenery" / "scenery_packs.ini");
    EXPECT_NE(ini.find("SCENERY_PACK Custom Scenery/Global Airports/\n"), std::string::npos) << ini;
    EXPECT_EQ(ini.find("*GLOBAL_AIRPORTS*"), std::string::npos) << ini;
    EXPECT_FALSE(fs::exists(tmp.path / "Global Scenery"));
    const std::vector<SceneryAirport> pack =
        ParseAirports(Slurp(tmp.path / "Custom Scenery" / "Global Airports" / "Earth nav data" / "apt.dat"));
    const std::vector<SceneryAirport> defaults = ParseAirports(
        Slurp(tmp.path / "Resources" / "default scenery" / "default apt dat" / "Earth nav data" / "apt.dat"));
    // Zurich is left out of the pack, so a reader finds it only by going on to the default file,
    // the lowest of the three layers.
    EXPECT_EQ(Find(pack, "LSZH"), nullptr);
    EXPECT_NE(Find(pack, "EDDL"), nullptr);
    EXPECT_NE(Find(defaults, "LSZH"), nullptr);
    EXPECT_NE(Find(defaults, "EDDL"), nullptr);  // stale: both files above it win
}

// The rule the plugin's clients are told, played on the scenery's own
// runways: a table of places round the custom EDDL 05R.
TEST(SceneryTest, APlaceIsOnTheRunwayWhoseRectangleAndDirectionHoldIt) {
    const ArrivalRunway& arrival = SceneryArrivalRunway();
    const double azimuth = VincentyInverse(arrival.thresholdLat, arrival.thresholdLon, arrival.farLat, arrival.farLon).azimuth1;
    const double length = VincentyInverse(arrival.thresholdLat, arrival.thresholdLon, arrival.farLat, arrival.farLon).metres;
    // The length runs from 05R's displaced threshold to 23L's moved end: 2998.52 less 450 and 120
    // is 2428.52 m.
    EXPECT_NEAR(length, 2998.52 - 450.0 - 120.0, 0.05);
    struct Case {
        double along, across, track;
        const char* runway;  // nullptr: no runway
    } cases[] = {
        {400.0, 3.0, azimuth, "05R"},
        {400.0, -3.0, azimuth + 25.0, "05R"},   // crabbed: the track decides, within 30 degrees
        {400.0, 0.0, azimuth + 35.0, nullptr},
        {-150.0, 0.0, azimuth, "05R"},          // in the displaced area: negative
        {-462.0, 0.0, azimuth, nullptr},        // short of the physical end, by more than the margin
        {-458.0, 0.0, azimuth, "05R"},          // within it
        {400.0, 22.5 + 9.0, azimuth, "05R"},
        {400.0, 22.5 + 11.0, azimuth, nullptr},
        {400.0, 60.0, azimuth, nullptr},
        {400.0, 0.0, azimuth + 180.0, "23L"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.along << " m along, " << c.across << " m across, track " << c.track);
        double lat, lon;
        // A negative distance is walked as a positive one on the opposite azimuth, so -150 becomes
        // 150 m back from the threshold. The second step starts where the first ended and turns
        // square to the runway, right for positive.
        VincentyDirect(arrival.thresholdLat, arrival.thresholdLon, c.along < 0 ? azimuth + 180.0 : azimuth,
                       std::fabs(c.along), &lat, &lon);
        VincentyDirect(lat, lon, azimuth + (c.across < 0 ? -90.0 : 90.0), std::fabs(c.across), &lat, &lon);
        const RunwayPlace place = PlaceOnSceneryRunways(lat, lon, c.track);
        EXPECT_EQ(place.onRunway, c.runway != nullptr);
        if (c.runway == nullptr) {
            EXPECT_EQ(RunwayPlaceText(place, false), " airport=null runway=null");
            continue;
        }
        EXPECT_EQ(place.airport, "EDDL");
        EXPECT_EQ(place.runway, c.runway);
        if (std::string(c.runway) == "05R") {
            EXPECT_NEAR(place.distanceM, c.along, 0.01);
            EXPECT_NEAR(place.centerlineM, c.across, 0.01);
            // What remains is counted to the far end from the threshold, so a place in the
            // displaced area has more than the full length: at -150 m it is 2578.52 m.
            EXPECT_NEAR(place.remainingM, length - c.along, 0.01);
        } else {
            // From 23L's threshold, 299.92 m inside its (moved) end, looking south-west: left is north-west.
            EXPECT_NEAR(place.remainingM, 450.0 + c.along, 0.01);
            EXPECT_NEAR(place.distanceM, length + 450.0 - 299.92 - (450.0 + c.along), 0.02);
        }
    }
}

TEST(SceneryTest, AnAirportWithoutAnIcaoRowIsNamedByItsId) {
    int withCode = 0, withoutCode = 0;
    for (const SceneryAirport* a : SceneryAirportsInUse()) {
        if (a->id.rfind("XV", 0) != 0 || a->runways.empty()) continue;
        // The middle of the runway with the track from its first end to its second must be named
        // after the first end. Averaging the coordinates is close enough to the centreline over a
        // runway's length.
        const RunwayPlace place = PlaceOnSceneryRunways(
            (a->runways[0].ends[0].lat + a->runways[0].ends[1].lat) / 2.0,
            (a->runways[0].ends[0].lon + a->runways[0].ends[1].lon) / 2.0,
            VincentyInverse(a->runways[0].ends[0].lat, a->runways[0].ends[0].lon, a->runways[0].ends[1].lat,
                            a->runways[0].ends[1].lon).azimuth1);
        ASSERT_TRUE(place.onRunway) << a->id;
        EXPECT_EQ(place.airport, a->icao.empty() ? a->id : a->icao);
        EXPECT_EQ(place.runway, a->runways[0].ends[0].designator);
        // The conditional picks which counter to raise. Both must pass 50 below, so that neither
        // side of the naming rule goes untried.
        ++(a->icao.empty() ? withoutCode : withCode);
    }
    EXPECT_GT(withCode, 50);
    EXPECT_GT(withoutCode, 50);
}

// The flight lands on the runway the scenery wrote, down its centreline, and
// leaves Zurich down 34's.
TEST(SceneryTest, TheFlightTouchesDownOnTheCustom05RAndLiftsOffFromZurich34) {
    const ContactTruth& contact = TouchdownTruth();
    const RunwayPlace landing = PlaceOnSceneryRunways(contact.latitude, contact.longitude, contact.track);
    ASSERT_TRUE(landing.onRunway);
    EXPECT_EQ(landing.airport, "EDDL");
    EXPECT_EQ(landing.runway, "05R");
    EXPECT_GT(landing.distanceM, 300.0);
    EXPECT_LT(landing.distanceM, 600.0);
    EXPECT_LT(std::fabs(landing.centerlineM), 1.0);

    bool lifted = false;
    double worst = 0.0;
    for (double t = 440.0; t < 520.0 && !lifted; t += 0.05) {
        const FlightState f = FlightAt(t);
        if (f.phase != Phase::TakeoffRoll && f.phase != Phase::Rotation) continue;
        const RunwayPlace place = PlaceOnSceneryRunways(f.latitude, f.longitude, f.track);
        ASSERT_TRUE(place.onRunway) << t;
        EXPECT_EQ(place.airport, "LSZH");
        EXPECT_EQ(place.runway, "34");
        worst = std::max(worst, std::fabs(place.centerlineM));
        // Set only after the checks, so the first airborne frame is itself placed on the runway
        // before the loop ends.
        lifted = f.onGround == 0;
    }
    // Guards against a loop that found no frame of the roll, which would leave the worst offset at
    // zero and pass.
    EXPECT_TRUE(lifted);
    EXPECT_LT(worst, 1.0);
}

TEST(LandingTest, TheLandCommandsPutTheContactWhereTheyAsk) {
    const ContactTruth& contact = TouchdownTruth();
    // The contact without any shift, used for whichever direction a command leaves alone.
    const RunwayPlace natural = PlaceOnSceneryRunways(contact.latitude, contact.longitude, contact.track);
    struct Case {
        const char* line;
        bool onRunway;
        double distance, centerline;  // NaN: the flight's own
    } cases[] = {
        {"land short 150", true, -150.0, std::nan("")},
        {"land right 60", false, 0.0, 0.0},
        {"land left 3.5", true, std::nan(""), -3.5},
        {"land right 0", true, std::nan(""), 0.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        ControlCommand command;
        std::string error;
        ASSERT_TRUE(ParseControlLine(c.line, &command, &error)) << error;
        ASSERT_EQ(command.kind, ControlCommand::Land);
        const LandingShift shift = AimLanding(command.aim, command.amount);
        double lat = contact.latitude, lon = contact.longitude;
        // The aim alone moves nothing; it is scaled by the share at that moment. The contact can
        // meet the aim to the millimetre only if the share at touchdown is 1.
        ShiftPosition(shift, LandingShiftShare(TouchdownScriptSeconds()), &lat, &lon);
        const RunwayPlace place = PlaceOnSceneryRunways(lat, lon, contact.track);
        ASSERT_EQ(place.onRunway, c.onRunway);
        if (!c.onRunway) {
            double along, across;
            // Off the runway there is no place to read a centreline offset from, so the position
            // is measured in the landing runway's own frame.
            LandingRunwayFrame(lat, lon, &along, &across);
            EXPECT_NEAR(across, 60.0, 0.001);
            continue;
        }
        // NaN is tested with isnan because it compares unequal even to itself.
        EXPECT_NEAR(place.distanceM, std::isnan(c.distance) ? natural.distanceM : c.distance, 0.001);
        EXPECT_NEAR(place.centerlineM, std::isnan(c.centerline) ? natural.centerlineM : c.centerline, 0.001);
    }
    // In turn: no direction, no amount, an unknown direction, a negative amount, one over the
    // limit, and one that is not a number.
    for (const char* bad : {"land", "land short", "land up 3", "land left -1", "land short 3001", "land right x"}) {
        ControlCommand command;
        std::string error;
        EXPECT_FALSE(ParseControlLine(bad, &command, &error)) << bad;
    }
}

TEST(LandingTest, TheShiftComesInOnTheApproachAndGoesOnTheTaxiInWithoutAJump) {
    const double touch = TouchdownScriptSeconds();
    EXPECT_EQ(LandingShiftShare(touch - 181.0), 0.0);
    EXPECT_EQ(LandingShiftShare(touch - 60.0), 1.0);
    EXPECT_EQ(LandingShiftShare(touch + 30.0), 1.0);  // through the rollout
    EXPECT_EQ(LandingShiftShare(touch + 96.0), 0.0);
    double last = 0.0;
    for (double t = touch - 200.0; t < touch + 100.0; t += 0.1) {
        // Starting 200 s ahead, where the share is still zero, makes the first comparison valid
        // too. The bound of 0.1/60 a step means that going from none to all takes at least a
        // minute.
        const double share = LandingShiftShare(t);
        EXPECT_LE(std::fabs(share - last), 0.1 / 60.0 + 1e-9) << t;  // at most 60 m in a minute for 60 m
        last = share;
    }
    // The aim is open to change only while the share is zero. A new aim at any other share would
    // move the aircraft at once, which is why it is closed at 179 s before contact and still
    // closed 90 s after it.
    EXPECT_TRUE(LandingAimOpen(touch - 181.0));
    EXPECT_FALSE(LandingAimOpen(touch - 179.0));
    EXPECT_FALSE(LandingAimOpen(touch + 90.0));
    EXPECT_TRUE(LandingAimOpen(touch + 96.0));
}

}  // namespace
