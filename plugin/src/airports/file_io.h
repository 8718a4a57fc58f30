// Opening the simulator's files by the paths the host gives with native
// paths on: UTF-8 with forward slashes on every system. On Windows a narrow
// path is in the process's code page, not UTF-8, so it goes through the wide
// calls. The C library only: std::filesystem needs a newer C++ runtime than
// the plugin may ask of the systems it loads on.
#pragma once

#include <cstdio>
#include <string>

namespace vantorra {

enum class PathKind { Missing, File, Directory, Other };

PathKind KindOfPath(const std::string& utf8);
// For reading in binary; null when it cannot be opened.
std::FILE* OpenForReading(const std::string& utf8);

}  // namespace vantorra
