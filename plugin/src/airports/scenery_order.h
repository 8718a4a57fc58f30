// The airport files in the order the simulator reads them, first the one
// whose definitions win: the enabled packs of Custom Scenery/scenery_packs.ini
// top to bottom, X-Plane 12's global airports where its tag line puts them
// (after the listed packs without one), X-Plane 11's default file last.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace vantorra {

// A hostile or broken ini could name packs without end, or be huge; each pack
// costs the reader a file lookup. Far more than any installation's.
constexpr std::size_t kMaxSceneryPacks = 4000;
constexpr std::size_t kMaxSceneryIniBytes = 1 << 20;

enum class AirportFileKind {
    Pack,     // a custom pack: most have no airports, so a missing file says nothing
    Global,   // the global airports, X-Plane 12's layer or X-Plane 11's pack
    Default,  // X-Plane 11's default file
};

struct AirportFile {
    std::string path;
    AirportFileKind kind;
};

struct SceneryOrder {
    std::vector<AirportFile> files;
    std::vector<std::string> notes;  // log texts, without the prefix or line feed
};

// From the ini's text (iniFound false when there is none): the folder is the
// X-Plane folder with its trailing separator. Pure text work.
SceneryOrder AirportFilesFromIni(const std::string& folder, std::string_view ini, bool iniFound);

// Reads the folder's ini, at most kMaxSceneryIniBytes of it, and orders the files.
SceneryOrder AirportFilesInOrder(const std::string& folder);

}  // namespace vantorra
