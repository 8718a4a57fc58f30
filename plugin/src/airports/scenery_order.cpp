/*
 * Turns the text of scenery_packs.ini into a list of airport files whose order is their priority.
 * AirportFilesInOrder reads the file within its size limit and hands the text to
 * AirportFilesFromIni, which goes through it line by line and passes each path to Add. The global
 * and default files are added even when the ini is absent or names no pack. Whether a listed file
 * exists is not checked here, and a limit that was reached is told in the notes.
 */
#include "airports/scenery_order.h"

#include <cstdio>

#include "airports/file_io.h"

namespace vantorra {

namespace {

constexpr char kAptInPack[] = "Earth nav data/apt.dat";
constexpr char kGlobal12[] = "Global Scenery/Global Airports/Earth nav data/apt.dat";
constexpr char kDefault11[] = "Resources/default scenery/default apt dat/Earth nav data/apt.dat";
constexpr std::string_view kGlobalTag = "*GLOBAL_AIRPORTS*";
constexpr std::string_view kPackKey = "SCENERY_PACK";
constexpr std::string_view kDisabledKey = "SCENERY_PACK_DISABLED";

// Takes the forms of every system on any of them: "/packs/A" and "C:/packs/A" stand alone, "Custom
// Scenery/A/" needs the X-Plane folder in front.
bool Absolute(std::string_view p) {
    if (!p.empty() && (p[0] == '/' || p[0] == '\\')) return true;
    return p.size() >= 2 && p[1] == ':' &&
           ((p[0] >= 'A' && p[0] <= 'Z') || (p[0] >= 'a' && p[0] <= 'z'));
}

std::string_view Trim(std::string_view s) {
    while (!s.empty() && (s.back() == '\r' || s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    return s;
}

// X-Plane 11 keeps its global airports as a pack of this name.
bool GlobalPack(std::string_view pack) {
    constexpr std::string_view kName = "Global Airports";
    while (!pack.empty() && (pack.back() == '/' || pack.back() == '\\')) pack.remove_suffix(1);
    // The name must be the whole last folder: "Custom Scenery/Global Airports/" matches, "Custom
    // Scenery/My Global Airports/" does not, as a space and no separator comes before the name.
    return pack.size() >= kName.size() && pack.substr(pack.size() - kName.size()) == kName &&
           (pack.size() == kName.size() || pack[pack.size() - kName.size() - 1] == '/' ||
            pack[pack.size() - kName.size() - 1] == '\\');
}

void Add(SceneryOrder& order, std::string path, AirportFileKind kind) {
    for (const AirportFile& f : order.files) {
        // The texts are compared exactly, so two spellings of one path stay two entries.
        if (f.path == path) return;  // listed twice: read once, where it wins
    }
    order.files.push_back(AirportFile{std::move(path), kind});
}

}  // namespace

SceneryOrder AirportFilesFromIni(const std::string& folder, std::string_view ini, bool iniFound) {
    SceneryOrder order;
    bool globalPlaced = false;
    std::size_t packs = 0;
    while (iniFound && !ini.empty()) {
        const std::size_t eol = ini.find('\n');
        const std::string_view line = Trim(ini.substr(0, eol));
        // Moves past the line before any continue below, so a skipped line cannot loop forever. A
        // last line without a line feed empties the view.
        ini.remove_prefix(eol == std::string_view::npos ? ini.size() : eol + 1);
        // The disabled key begins with the enabled one: it goes first.
        if (line.substr(0, kDisabledKey.size()) == kDisabledKey) continue;
        if (line.size() <= kPackKey.size() || line.substr(0, kPackKey.size()) != kPackKey ||
            (line[kPackKey.size()] != ' ' && line[kPackKey.size()] != '\t')) {
            continue;
        }
        const std::string_view pack = Trim(line.substr(kPackKey.size() + 1));
        if (pack.empty()) continue;
        // Counts the tag line and repeated packs too. The 4000th is still taken; the 4001st ends
        // the loop, and the global and default files are added all the same.
        if (++packs > kMaxSceneryPacks) {
            order.notes.push_back("scenery_packs.ini lists more than " + std::to_string(kMaxSceneryPacks) +
                                  " packs; the rest are not read");
            break;
        }
        if (pack == kGlobalTag) {
            if (!globalPlaced) Add(order, folder + kGlobal12, AirportFileKind::Global);
            globalPlaced = true;
            continue;
        }
        std::string path = Absolute(pack) ? std::string(pack) : folder + std::string(pack);
        if (path.back() != '/' && path.back() != '\\') path += '/';
        path += kAptInPack;
        Add(order, std::move(path), GlobalPack(pack) ? AirportFileKind::Global : AirportFileKind::Pack);
    }
    // Also reached when the pack limit stopped the loop before the tag line.
    if (!globalPlaced) Add(order, folder + kGlobal12, AirportFileKind::Global);
    Add(order, folder + kDefault11, AirportFileKind::Default);
    return order;
}

SceneryOrder AirportFilesInOrder(const std::string& folder) {
    std::string ini;
    bool found = false;
    bool cut = false;
    // Only a plain file: a folder or a device by that name is no ini.
    const std::string path = folder + "Custom Scenery/scenery_packs.ini";
    if (KindOfPath(path) == PathKind::File) {
        if (std::FILE* in = OpenForReading(path)) {
            found = true;
            // One byte over the limit tells a full file from a larger one: 1048576 bytes pass
            // uncut, 1048577 are cut. The next resize shrinks the text to what was really read.
            ini.resize(kMaxSceneryIniBytes + 1);
            ini.resize(std::fread(&ini[0], 1, ini.size(), in));
            std::fclose(in);
            if (ini.size() > kMaxSceneryIniBytes) {
                ini.resize(kMaxSceneryIniBytes);
                // Only whole lines count: the cut one could name another pack.
                const std::size_t eol = ini.rfind('\n');
                // Without any line feed nothing whole is left, and the ini counts as found but
                // empty.
                ini.resize(eol == std::string::npos ? 0 : eol + 1);
                cut = true;
            }
        }
    }
    SceneryOrder order = AirportFilesFromIni(folder, ini, found);
    if (cut) {
        order.notes.insert(order.notes.begin(), "scenery_packs.ini is larger than " +
                                                    std::to_string(kMaxSceneryIniBytes) +
                                                    " bytes; the rest is not read");
    }
    return order;
}

}  // namespace vantorra
