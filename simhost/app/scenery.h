// The stand-in's scenery: an X-Plane folder made for the run, whose airport
// files the plugin reads as it would the simulator's, and the runways the
// stand-in's flight truly uses, from which it tells where its wheels touched.
//
// What the folder holds (X-Plane 12's layout; X-Plane 11's on request):
//   Global Scenery/Global Airports/Earth nav data/apt.dat
//       EDDL and KSFO of the shared facts' test excerpt, as written there;
//       LSZH with the runway the flight departs from (the stand-in's own
//       definition, laid where the flight rolls: FlightDepartureRunway);
//       and some hundreds of generated airports around the three, none
//       within 15 km of them.
//   Custom Scenery/scenery_packs.ini
//       a disabled pack first (a reader that ignores the word reads it
//       first), the custom pack, an orthophoto pack without airports, then
//       the global airports' tag line.
//   Custom Scenery/Vantorra EDDL moved thresholds/Earth nav data/apt.dat
//       EDDL redefined with moved thresholds (kCustom... below); the flight
//       lands on its 05R.
//   Custom Scenery/Vantorra EDDL old/Earth nav data/apt.dat (disabled)
//       EDDL redefined otherwise: read, it would name the runway 06 and
//       measure from its physical end.
// X-Plane 11's layout has the global airports as the pack
// Custom Scenery/Global Airports/ (listed in scenery_packs.ini) and LSZH,
// with a stale EDDL that the files above must win over, only in
// Resources/default scenery/default apt dat/Earth nav data/apt.dat.
#pragma once

#include <string>
#include <vector>

namespace simhost {

struct SceneryRunwayEnd {
    std::string designator;   // as the file writes it: "05R", "23L", "34"
    double lat = 0.0, lon = 0.0;  // the physical end, on the centreline
    double displacedM = 0.0;  // the landing threshold lies this far inside the end
};

struct SceneryRunway {
    bool water = false;       // a row 101 (no displaced thresholds)
    double widthM = 0.0;
    SceneryRunwayEnd ends[2];
};

struct SceneryAirport {
    int header = 1;           // 1 land airport, 16 seaplane base, 17 heliport
    std::string id;           // of the header row
    std::string icao;         // of its 1302 icao_code row; empty when it has none
    std::vector<SceneryRunway> runways;  // land and water runways; helipads are not runways
    std::string text;         // its rows as the file has them, each ending in a line end
    // What a landing tool names it by: the ICAO code where the file gives one.
    const std::string& Code() const { return icao.empty() ? id : icao; }
};

enum class SceneryLayout { XPlane12, XPlane11 };

// The moves of the custom pack's EDDL against the global file's: 05R's end
// stays, its displaced threshold grows from the file's 299.92 m to 450 m (its
// landing threshold 150.08 m further down the runway than the global file's);
// 23L's end comes 120 m towards 05R (the runway that much shorter at the
// north-east; 23L's displaced threshold as before). 05L/23R as in the global file.
constexpr double kCustom05RDisplacedM = 450.0;
constexpr double kCustom23LEndMovedM = 120.0;

// The files' airports, each in the order its file has them.
struct SceneryFiles {
    std::vector<SceneryAirport> custom;    // the custom pack's
    std::vector<SceneryAirport> disabled;  // the disabled pack's
    std::vector<SceneryAirport> global;    // the global airports' file (X-Plane 12's layout)
};
const SceneryFiles& TheSceneryFiles();

// The airports as the simulator uses them: the custom pack's, then the
// global ones, the first definition of an ID winning; the disabled pack's
// not at all. The same in both layouts (X-Plane 11's default file only
// holds what the others have, or LSZH, which they then lack).
const std::vector<const SceneryAirport*>& SceneryAirportsInUse();

// The runway the flight lands on: EDDL 05R as the custom pack defines it.
// The landing threshold, and the far (physical) end it is landed towards.
struct ArrivalRunway {
    double thresholdLat = 0.0, thresholdLon = 0.0;
    double farLat = 0.0, farLon = 0.0;
    double widthM = 0.0;
};
const ArrivalRunway& SceneryArrivalRunway();

// Where a position lies on the runways, by the rule the plugin's clients are
// told (docs/clients.md): inside the rectangle between a runway's two ends,
// as wide as the runway, widened by kRunwayMarginM on each side and beyond
// each end; the end landed (taken off) towards within 30 degrees of the
// track over the ground; among several, the one whose landing threshold is
// nearest. Measured on WGS-84 by Vincenty's formulae.
constexpr double kRunwayMarginM = 10.0;
constexpr double kRunwayTrackToleranceDeg = 30.0;
struct RunwayPlace {
    bool onRunway = false;
    std::string airport, runway;
    double distanceM = 0.0;   // along the centreline from the landing threshold; negative short of it
    double centerlineM = 0.0; // from the centreline, positive right looking the way of the landing
    double remainingM = 0.0;  // along the centreline to the far (physical) end
};
RunwayPlace PlaceOnRunways(const std::vector<const SceneryAirport*>& airports, double lat, double lon,
                           double trackDeg);
// On the airports in use.
RunwayPlace PlaceOnSceneryRunways(double lat, double lon, double trackDeg);
// " airport=EDDL runway=05R distance=412.3 centerline=-0.04 remaining=2416.0",
// or with "null" for each when not on a runway; `full` false: the airport
// and the runway only (a take-off's).
std::string RunwayPlaceText(const RunwayPlace& place, bool full);

// Writes the folder's files under `folder` (made if missing). False with
// *error when a file cannot be written.
bool WriteScenery(const std::string& folder, SceneryLayout layout, std::string* error);

// A folder of its own for the run, under the system's temporary folder,
// removed by RemoveSceneryFolder; empty with *error when none can be made.
std::string MakeSceneryFolder(std::string* error);
void RemoveSceneryFolder(const std::string& folder);

// Reads the airports of an apt.dat text: the header rows, 1302 icao_code,
// 100 and 101 rows; the rest of each airport's rows kept as its text.
std::vector<SceneryAirport> ParseAirports(const std::string& text);

}  // namespace simhost
