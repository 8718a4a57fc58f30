// The plugin's version, which a client reads to tell which plugin answers
// it. Its one source is CMakeLists.txt's project VERSION, handed to the
// compiler by plugin/CMakeLists.txt: a release changes it there only.
#pragma once

#include <string_view>

#ifndef VANTORRA_VERSION
#error "VANTORRA_VERSION is the project's version, defined by plugin/CMakeLists.txt"
#endif

// The header line of every HTTP answer the plugin writes, the 101 and each
// refusal page: a literal, so that the fixed answers stay compile-time text.
#define VANTORRA_SERVER_HEADER "Server: VantorraBridge/" VANTORRA_VERSION "\r\n"

namespace vantorra {

constexpr std::string_view PluginVersion = VANTORRA_VERSION;

}  // namespace vantorra
