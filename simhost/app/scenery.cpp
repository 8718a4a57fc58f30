#include "scenery.h"

#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <system_error>

#include "flight.h"
#include "geodesy.h"
#include "standin.h"

namespace simhost {

namespace {

namespace fs = std::filesystem;

// Each pack name is used twice, as a folder under Custom Scenery and in scenery_packs.ini, and the
// two must match for the pack to be found.
constexpr const char* kCustomPack = "Vantorra EDDL moved thresholds";
constexpr const char* kDisabledPack = "Vantorra EDDL old";
constexpr const char* kOrthoPack = "zOrtho4XP_+51+006";  // a pack of photo scenery: no airports
// ParseAirports skips the first two lines of a file by number, and the blank third has no words,
// so text under this header reads back in.
constexpr const char* kFileHeader = "I\n1200 Version - made by the Vantorra stand-in for its run\n\n";

// fmod leaves a value between -360 and 360, so one correction is enough: 340 becomes -20. Both 180
// and -180 can come out.
double Wrap180(double degrees) {
    degrees = std::fmod(degrees, 360.0);
    if (degrees > 180.0) degrees -= 360.0;
    if (degrees < -180.0) degrees += 360.0;
    return degrees;
}

std::vector<std::string> Words(const std::string& line) {
    std::vector<std::string> out;
    std::istringstream in(line);
    std::string word;
    while (in >> word) out.push_back(word);
    return out;
}

// The columns must stay where ParseAirports reads them: in a 100 row the ends start at words 8 and
// 17, in a 101 row at words 3 and 6. A water row has no place for a displaced threshold.
// Longitudes are padded with zeros to three digits before the point, as in 008.54810000.
std::string RunwayRow(const SceneryRunway& r) {
    char row[256];
    if (r.water) {
        std::snprintf(row, sizeof row, "101 %.2f 1 %s %.8f %012.8f %s %.8f %012.8f\n", r.widthM,
                      r.ends[0].designator.c_str(), r.ends[0].lat, r.ends[0].lon, r.ends[1].designator.c_str(),
                      r.ends[1].lat, r.ends[1].lon);
    } else {
        std::snprintf(row, sizeof row,
                      "100 %.2f 2 0 0.25 1 2 1 %s %.8f %012.8f %.2f 0.00 3 0 0 0 %s %.8f %012.8f %.2f 0.00 3 0 0 0\n",
                      r.widthM, r.ends[0].designator.c_str(), r.ends[0].lat, r.ends[0].lon, r.ends[0].displacedM,
                      r.ends[1].designator.c_str(), r.ends[1].lat, r.ends[1].lon, r.ends[1].displacedM);
    }
    return row;
}

// An airport's rows from its parts: the header, its 1302 rows, its runways
// and what else it has (helipads).
SceneryAirport MakeAirport(int header, int elevationFt, const std::string& id, const std::string& name,
                           const std::string& icao, std::vector<SceneryRunway> runways, const std::string& meta = "",
                           const std::string& more = "") {
    SceneryAirport a;
    a.header = header;
    a.id = id;
    a.icao = icao;
    a.runways = std::move(runways);
    char row[160];
    // The name comes last because it may hold spaces; the ID before it is then always the fifth
    // word, where ParseAirports looks for it.
    std::snprintf(row, sizeof row, "%-4d %5d 0 0 %s %s\n", header, elevationFt, id.c_str(), name.c_str());
    a.text = row;
    if (!icao.empty()) a.text += "1302 icao_code " + icao + "\n";
    a.text += meta;
    // Goes through a.runways, since the parameter was moved from above.
    for (const SceneryRunway& r : a.runways) a.text += RunwayRow(r);
    a.text += more;
    return a;
}

SceneryRunwayEnd End(const std::string& designator, double lat, double lon, double displaced) {
    SceneryRunwayEnd e;
    e.designator = designator;
    e.lat = lat;
    e.lon = lon;
    e.displacedM = displaced;
    return e;
}

// Rounds to the nearest ten degrees and writes north as 36, never 00: 118 gives 12, while 4 and
// 361 both give 36.
std::string Designator(double bearing) {
    int n = static_cast<int>(std::lround(bearing / 10.0)) % 36;
    if (n <= 0) n += 36;
    char text[8];
    std::snprintf(text, sizeof text, "%02d", n);
    return text;
}

// Zurich as the stand-in's own: runway 16/34 where the flight rolls, 60 m
// wide as the real one is, no displaced threshold at 34 (the flight lines up
// 60 m past its end).
SceneryAirport Zurich() {
    double lat34, lon34, lat16, lon16;
    // The runway's 34 end comes back first, but ends[0] below is 16. Mixing the two up would turn
    // the runway round.
    FlightDepartureRunway(&lat34, &lon34, &lat16, &lon16);
    SceneryRunway r;
    r.widthM = 60.0;
    r.ends[0] = End("16", lat16, lon16, 0.0);
    r.ends[1] = End("34", lat34, lon34, 0.0);
    return MakeAirport(1, 1416, "LSZH", "Zurich", "LSZH", {r}, "1302 city Zurich\n1302 country Switzerland\n");
}

// Airports of the stand-in's own round the real ones, the same on every
// run: on a spiral from 20 km out, a few km apart, so that none overlaps a
// real one or another; land airports with one to three runways (some with
// displaced thresholds, some named only by their ID), seaplane bases with a
// water runway and heliports with a helipad.
std::vector<SceneryAirport> Generated() {
    struct Centre {
        double lat, lon;
    };
    const Centre centres[] = {{51.289501, 6.766780}, {37.619806, -122.374821}, {47.4582, 8.5481}};
    constexpr int kPerCentre = 150;
    std::vector<SceneryAirport> out;
    // Runs on through the centres, so the 450 airports get different IDs, XV0000 to XV0449. All
    // the variety below comes from n by remainders, with no random source, which keeps every run
    // the same.
    int n = 0;
    for (const Centre& c : centres) {
        for (int k = 0; k < kPerCentre; ++k, ++n) {
            double lat, lon;
            // Steps of 137.508 degrees spread the airports evenly round the centre while the
            // distance grows by 1.2 km each: k = 3 lies at 52.5 degrees and 23.6 km, the last one
            // at 198.8 km.
            VincentyDirect(c.lat, c.lon, std::fmod(k * 137.508, 360.0), 20000.0 + 1200.0 * k, &lat, &lon);
            char id[16], icao[8], name[48];
            std::snprintf(id, sizeof id, "XV%04d", n);
            // Two letters counted in base 26: n = 27 gives XVBB. They would repeat only after 676
            // airports. Two thirds of the airports then go without the code and are known by their
            // ID.
            std::snprintf(icao, sizeof icao, "XV%c%c", 'A' + n / 26 % 26, 'A' + n % 26);
            const std::string code = n % 3 == 0 ? icao : "";
            const int elevation = (n * 37) % 1800;
            // Tested before the heliport rule, so where both fit, as for n = 29, the airport is a
            // seaplane base.
            if (n % 10 == 9) {
                SceneryRunway w;
                w.water = true;
                w.widthM = 100.0;
                const double bearing = (n * 53) % 180 + 1.0;
                double lat2, lon2;
                VincentyDirect(lat, lon, bearing, 1500.0, &lat2, &lon2);
                w.ends[0] = End(Designator(bearing + 180.0) + "W", lat, lon, 0.0);
                w.ends[1] = End(Designator(bearing) + "W", lat2, lon2, 0.0);
                std::snprintf(name, sizeof name, "Generated seaplane base %d", n);
                out.push_back(MakeAirport(16, 0, id, name, code, {w}));
                continue;
            }
            if (n % 15 == 14) {
                char pad[128];
                std::snprintf(pad, sizeof pad, "102 H1 %.8f %012.8f %.2f 20.00 20.00 2 0 0 0.25 0\n", lat, lon,
                              (n * 11) % 360 + 0.5);
                std::snprintf(name, sizeof name, "Generated heliport %d", n);
                // A heliport has no runways, so PlaceOnRunways can never place an aircraft on one.
                out.push_back(MakeAirport(17, elevation, id, name, code, {}, "", pad));
                continue;
            }
            std::vector<SceneryRunway> runways;
            const int count = 1 + n % 3;
            const double widths[] = {23.0, 30.0, 45.0, 60.0};
            for (int r = 0; r < count; ++r) {
                // Each runway beside the last, turned by 60 degrees: three never share a designator.
                const double bearing = std::fmod((n * 37) % 180 + 60.0 * r, 180.0) + 1.0;
                // From 900 to 3799 m: n = 11 gives 2407 m for its first runway.
                const double length = 900.0 + (n * 137 + r * 311) % 2900;
                double startLat, startLon, endLat, endLon;
                VincentyDirect(lat, lon, bearing + 90.0, 900.0 * r, &startLat, &startLon);
                VincentyDirect(startLat, startLon, bearing, length, &endLat, &endLon);
                SceneryRunway run;
                run.widthM = widths[(n + r) % 4];
                // The two ends follow different remainders, so there are runways displaced at
                // neither end, at one, or at both, as when n + r is 20.
                run.ends[0] = End(Designator(bearing), startLat, startLon, (n + r) % 4 == 0 ? 150.0 : 0.0);
                run.ends[1] = End(Designator(bearing + 180.0), endLat, endLon, (n + r) % 5 == 0 ? 80.0 : 0.0);
                runways.push_back(run);
            }
            std::snprintf(name, sizeof name, "Generated field %d", n);
            out.push_back(MakeAirport(1, elevation, id, name, code, runways));
        }
    }
    return out;
}

// EDDL as the custom pack has it: the global file's, moved as kCustom...
// say; and as the disabled pack has it: 05R/23L renamed 06/24, nothing
// displaced.
SceneryAirport MovedDusseldorf(const SceneryAirport& global) {
    // A copy, so that the global file keeps its own EDDL beside the changed one.
    std::vector<SceneryRunway> runways = global.runways;
    for (SceneryRunway& r : runways) {
        // Expects 05R as the first end of its row; a row listing 23L first would pass unchanged.
        if (r.ends[0].designator != "05R") continue;
        r.ends[0].displacedM = kCustom05RDisplacedM;
        // The line runs from the 23L end towards 05R, so a positive distance moves that end
        // inwards and shortens the runway.
        const GeodesicLine line = VincentyInverse(r.ends[1].lat, r.ends[1].lon, r.ends[0].lat, r.ends[0].lon);
        VincentyDirect(r.ends[1].lat, r.ends[1].lon, line.azimuth1, kCustom23LEndMovedM, &r.ends[1].lat,
                       &r.ends[1].lon);
    }
    return MakeAirport(1, 147, "EDDL", "Dusseldorf (moved thresholds)", "EDDL", runways, "1302 city Dusseldorf\n");
}

SceneryAirport OldDusseldorf(const SceneryAirport& global) {
    // Only names and displacements change; the ends stay where the global file has them.
    std::vector<SceneryRunway> runways = global.runways;
    for (SceneryRunway& r : runways) {
        if (r.ends[0].designator != "05R") continue;
        r.ends[0].designator = "06";
        r.ends[1].designator = "24";
        r.ends[0].displacedM = r.ends[1].displacedM = 0.0;
    }
    return MakeAirport(1, 147, "EDDL", "Dusseldorf (old)", "EDDL", runways);
}

SceneryFiles MakeFiles() {
    SceneryFiles files;
    files.global = ParseAirports(standin::TestAirportsText());
    // Points into files.global, so both EDDL copies must be made before the push_backs below,
    // which may move the airports in memory and leave the pointer dangling. Without an EDDL in the
    // test text both packs stay empty.
    const SceneryAirport* eddl = nullptr;
    for (const SceneryAirport& a : files.global) {
        if (a.id == "EDDL") eddl = &a;
    }
    if (eddl != nullptr) {
        files.custom.push_back(MovedDusseldorf(*eddl));
        files.disabled.push_back(OldDusseldorf(*eddl));
    }
    files.global.push_back(Zurich());
    for (SceneryAirport& a : Generated()) files.global.push_back(std::move(a));
    return files;
}

std::string FileText(const std::vector<const SceneryAirport*>& airports) {
    std::string text = kFileHeader;
    for (const SceneryAirport* a : airports) text += a->text + "\n";
    return text + "99\n";
}

// The pointers hold only while the vector is neither changed nor destroyed.
std::vector<const SceneryAirport*> All(const std::vector<SceneryAirport>& airports) {
    std::vector<const SceneryAirport*> out;
    for (const SceneryAirport& a : airports) out.push_back(&a);
    return out;
}

// An error in making the folders is not looked at here: the file then fails to open, and the check
// of the stream reports it. Binary mode keeps the line ends as written on every platform.
bool WriteFile(const fs::path& path, const std::string& text, std::string* error) {
    std::error_code code;
    fs::create_directories(path.parent_path(), code);
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
    // Closed before the check, so that a failure in flushing the last bytes, such as a full disk,
    // is seen too.
    out.close();
    if (!out) {
        *error = "cannot write " + path.string();
        return false;
    }
    return true;
}

}  // namespace

// Keeps each airport's rows word for word in its text, including kinds it does not understand, so
// that FileText can write them out again; only IDs, codes and runways are picked out. The numbers
// in the rows must be numbers, as stoi and stod throw otherwise.
std::vector<SceneryAirport> ParseAirports(const std::string& text) {
    std::vector<SceneryAirport> out;
    std::istringstream in(text);
    std::string line;
    int number = 0;
    while (std::getline(in, line)) {
        ++number;
        // getline leaves the carriage return of a file with Windows line ends, which would
        // otherwise end up in the stored text.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (number <= 2) continue;  // I or A, and the version
        const std::vector<std::string> w = Words(line);
        if (w.empty()) continue;
        if (w[0] == "99") break;
        if ((w[0] == "1" || w[0] == "16" || w[0] == "17") && w.size() >= 5) {
            SceneryAirport a;
            a.header = std::stoi(w[0]);
            a.id = w[4];
            out.push_back(a);
        }
        // Rows before the first airport belong to nothing and are dropped. A header row has just
        // added its airport, so it goes on to become the first line of that airport's text.
        if (out.empty()) continue;
        SceneryAirport& a = out.back();
        a.text += line + "\n";
        if (w[0] == "1302" && w.size() >= 3 && w[1] == "icao_code") a.icao = w[2];
        // 26 words are 8 for the runway and 9 for each end; with fewer, the reads below would run
        // past the row.
        if (w[0] == "100" && w.size() >= 26) {
            SceneryRunway r;
            r.widthM = std::stod(w[1]);
            for (int e = 0; e < 2; ++e) {
                // Word 8 for the first end and 17 for the second: designator, latitude, longitude
                // and displacement follow one another.
                const std::size_t at = 8 + 9 * static_cast<std::size_t>(e);
                r.ends[e] = End(w[at], std::stod(w[at + 1]), std::stod(w[at + 2]), std::stod(w[at + 3]));
            }
            a.runways.push_back(r);
        }
        if (w[0] == "101" && w.size() >= 9) {
            SceneryRunway r;
            r.water = true;
            r.widthM = std::stod(w[1]);
            r.ends[0] = End(w[3], std::stod(w[4]), std::stod(w[5]), 0.0);
            r.ends[1] = End(w[6], std::stod(w[7]), std::stod(w[8]), 0.0);
            a.runways.push_back(r);
        }
    }
    return out;
}

const SceneryFiles& TheSceneryFiles() {
    // Built on the first call and kept until the program ends, so references and pointers into it
    // stay good.
    static const SceneryFiles files = MakeFiles();
    return files;
}

const std::vector<const SceneryAirport*>& SceneryAirportsInUse() {
    static const std::vector<const SceneryAirport*> inUse = [] {
        const SceneryFiles& files = TheSceneryFiles();
        std::vector<const SceneryAirport*> out;
        std::set<std::string> seen;
        // The custom pack comes first, so its EDDL is taken and the global one, with the same ID,
        // is passed over. The disabled pack is left out altogether.
        for (const std::vector<SceneryAirport>* file : {&files.custom, &files.global}) {
            for (const SceneryAirport& a : *file) {
                if (seen.insert(a.id).second) out.push_back(&a);
            }
        }
        return out;
    }();
    return inUse;
}

const ArrivalRunway& SceneryArrivalRunway() {
    // Read from the custom pack, so the moved thresholds apply. If no 05R is found there, the
    // default ArrivalRunway is returned.
    static const ArrivalRunway arrival = [] {
        ArrivalRunway out;
        for (const SceneryAirport& a : TheSceneryFiles().custom) {
            for (const SceneryRunway& r : a.runways) {
                if (a.id != "EDDL" || r.ends[0].designator != "05R") continue;
                const GeodesicLine line = VincentyInverse(r.ends[0].lat, r.ends[0].lon, r.ends[1].lat, r.ends[1].lon);
                // The threshold lies the displaced distance in from the 05R end, towards the other
                // end. The far point is the end of the runway itself, not the other threshold.
                VincentyDirect(r.ends[0].lat, r.ends[0].lon, line.azimuth1, r.ends[0].displacedM, &out.thresholdLat,
                               &out.thresholdLon);
                out.farLat = r.ends[1].lat;
                out.farLon = r.ends[1].lon;
                out.widthM = r.widthM;
            }
        }
        return out;
    }();
    return arrival;
}

RunwayPlace PlaceOnRunways(const std::vector<const SceneryAirport*>& airports, double lat, double lon,
                           double trackDeg) {
    // Each runway is tried from both ends, and the track decides which direction, and so which
    // designator, is meant. A heading across the runway matches neither.
    RunwayPlace best;
    for (const SceneryAirport* a : airports) {
        for (const SceneryRunway& r : a->runways) {
            for (int e = 0; e < 2; ++e) {
                const SceneryRunwayEnd& from = r.ends[e];
                const SceneryRunwayEnd& to = r.ends[1 - e];
                const GeodesicLine runway = VincentyInverse(from.lat, from.lon, to.lat, to.lon);
                // The difference is wrapped so that a track of 359 against a runway of 2 counts as
                // 3 degrees apart, not 357.
                if (std::fabs(Wrap180(trackDeg - runway.azimuth1)) > kRunwayTrackToleranceDeg) continue;
                const GeodesicLine fromEnd = VincentyInverse(from.lat, from.lon, lat, lon);
                const double turn = (fromEnd.azimuth1 - runway.azimuth1) * 3.14159265358979323846 / 180.0;
                // Splits the distance from the end into a part along the runway and a part across
                // it, positive to the right: 1000 m at 1 degree to the right is 999.8 m along and
                // 17.5 m across.
                const double along = fromEnd.metres * std::cos(turn), across = fromEnd.metres * std::sin(turn);
                // Measured from the runway's end, not its threshold, so an aircraft on the stretch
                // before a displaced threshold is still on the runway.
                if (along < -kRunwayMarginM || along > runway.metres + kRunwayMarginM ||
                    std::fabs(across) > r.widthM / 2.0 + kRunwayMarginM) {
                    continue;
                }
                // Measured again from the landing threshold, along the
                // centreline as it leaves there.
                const double displaced = r.water ? 0.0 : from.displacedM;
                double tLat, tLon;
                VincentyDirect(from.lat, from.lon, runway.azimuth1, displaced, &tLat, &tLon);
                const GeodesicLine centreline = VincentyInverse(tLat, tLon, to.lat, to.lon);
                const GeodesicLine fromThreshold = VincentyInverse(tLat, tLon, lat, lon);
                const double angle = (fromThreshold.azimuth1 - centreline.azimuth1) * 3.14159265358979323846 / 180.0;
                RunwayPlace place;
                place.onRunway = true;
                place.airport = a->Code();
                place.runway = from.designator;
                // Negative before the threshold. On a 3000 m runway displaced by 300 m, 100 m in
                // from the end gives a distance of -200 m and 2900 m remaining.
                place.distanceM = fromThreshold.metres * std::cos(angle);
                place.centerlineM = fromThreshold.metres * std::sin(angle);
                place.remainingM = centreline.metres - place.distanceM;
                // Where runways cross or lie close together, the threshold nearest along its
                // runway wins. On a tie the first one found stays, so the order of the airports
                // matters.
                if (!best.onRunway || std::fabs(place.distanceM) < std::fabs(best.distanceM)) best = place;
            }
        }
    }
    return best;
}

RunwayPlace PlaceOnSceneryRunways(double lat, double lon, double trackDeg) {
    return PlaceOnRunways(SceneryAirportsInUse(), lat, lon, trackDeg);
}

// Starts with a space so that it can follow other members on a line. Off the runways the same
// members are written as null, so a reader finds the same names either way.
std::string RunwayPlaceText(const RunwayPlace& place, bool full) {
    char text[192];
    if (!place.onRunway) {
        return full ? " airport=null runway=null distance=null centerline=null remaining=null"
                    : " airport=null runway=null";
    }
    if (full) {
        std::snprintf(text, sizeof text, " airport=%s runway=%s distance=%.2f centerline=%.3f remaining=%.2f",
                      place.airport.c_str(), place.runway.c_str(), place.distanceM, place.centerlineM,
                      place.remainingM);
    } else {
        std::snprintf(text, sizeof text, " airport=%s runway=%s", place.airport.c_str(), place.runway.c_str());
    }
    return text;
}

bool WriteScenery(const std::string& folder, SceneryLayout layout, std::string* error) {
    const SceneryFiles& files = TheSceneryFiles();
    const fs::path root(folder);
    const fs::path custom = root / "Custom Scenery";
    const fs::path nav = fs::path("Earth nav data") / "apt.dat";
    std::vector<const SceneryAirport*> global = All(files.global);
    std::string globalLine = "SCENERY_PACK *GLOBAL_AIRPORTS*\n";
    fs::path globalFile = root / "Global Scenery" / "Global Airports" / nav;
    if (layout == SceneryLayout::XPlane11) {
        // X-Plane 11: the global airports are a pack of the custom folder,
        // and its default file (read last) holds LSZH, which the pack then
        // lacks, and an EDDL that loses to both EDDLs above it.
        std::vector<const SceneryAirport*> defaults;
        // Moves on only when nothing was erased, because erasing brings the next airport to the
        // same index.
        for (std::size_t i = 0; i < global.size();) {
            if (global[i]->id == "LSZH") {
                defaults.push_back(global[i]);
                global.erase(global.begin() + static_cast<long>(i));
            } else {
                ++i;
            }
        }
        for (const SceneryAirport& a : files.disabled) defaults.push_back(&a);
        if (!WriteFile(root / "Resources" / "default scenery" / "default apt dat" / nav, FileText(defaults), error)) {
            return false;
        }
        globalLine = "SCENERY_PACK Custom Scenery/Global Airports/\n";
        globalFile = custom / "Global Airports" / nav;
    }
    std::error_code code;
    // Only a terrain folder, with no apt.dat: a reader has to cope with a listed pack that has no
    // airports. A failure here is not reported.
    fs::create_directories(custom / kOrthoPack / "terrain", code);
    // X-Plane gives packs higher in this list priority. The disabled pack stands on top, so a
    // reader that overlooked the DISABLED mark would take its EDDL with 06/24 and show the
    // mistake.
    const std::string packs = std::string("I\n1000 Version\nSCENERY\n\n") + "SCENERY_PACK_DISABLED Custom Scenery/" +
                              kDisabledPack + "/\n" + "SCENERY_PACK Custom Scenery/" + kCustomPack + "/\n" +
                              "SCENERY_PACK Custom Scenery/" + kOrthoPack + "/\n" + globalLine;
    // Stops at the first file that fails, so error names that one; files written before it stay on
    // disk.
    return WriteFile(globalFile, FileText(global), error) &&
           WriteFile(custom / kCustomPack / nav, FileText(All(files.custom)), error) &&
           WriteFile(custom / kDisabledPack / nav, FileText(All(files.disabled)), error) &&
           WriteFile(custom / "scenery_packs.ini", packs, error);
}

// Returns the new folder's path, or an empty string with error set. The caller removes it with
// RemoveSceneryFolder.
std::string MakeSceneryFolder(std::string* error) {
    std::error_code code;
    const fs::path base = fs::temp_directory_path(code);
    if (code) {
        *error = "no temporary folder: " + code.message();
        return std::string();
    }
    const auto stamp = std::chrono::steady_clock::now().time_since_epoch().count();
    for (int attempt = 0; attempt < 100; ++attempt) {
        const fs::path folder = base / ("vantorra-scenery-" + std::to_string(stamp % 1000000007) + "-" +
                                        std::to_string(attempt));
        // create_directory returns false for a folder that already exists, so one left by another
        // run is never taken over; the next number is tried instead, up to 100 times.
        if (fs::create_directory(folder, code)) return folder.string();
    }
    *error = "cannot make a scenery folder under " + base.string();
    return std::string();
}

void RemoveSceneryFolder(const std::string& folder) {
    // Empty is what MakeSceneryFolder returns on failure, so its result can be passed on
    // unchecked. Anything else is deleted with all it holds, and errors in doing so are ignored.
    if (folder.empty()) return;
    std::error_code code;
    fs::remove_all(folder, code);
}

}  // namespace simhost
