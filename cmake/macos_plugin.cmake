# The macOS plugin: one universal (x86_64 and arm64) Mach-O bundle, named
# VantorraBridge.xpl in mac_x64/ as X-Plane expects on both processors.
# Included from plugin/CMakeLists.txt on a real Mac with Apple's toolchain.
# This project's machines have none: there scripts/build-macos.sh cross-builds
# the same file with Zig and ld64.lld, and tests/macos checks it.

# A universal file unless the builder asked for something else.
if(NOT CMAKE_OSX_ARCHITECTURES)
  set_target_properties(vantorra_objects VantorraBridge PROPERTIES OSX_ARCHITECTURES "x86_64;arm64")
endif()

# macOS 11.0, as the cross build: the code calls nothing of Apple's libc++
# that a newer system brought (the number formatting is its own, not
# std::to_chars for doubles, which Apple's libc++ has only from 13.3 on).
if(NOT CMAKE_OSX_DEPLOYMENT_TARGET)
  target_compile_options(vantorra_objects PUBLIC -mmacosx-version-min=11.0)
  target_link_options(VantorraBridge PRIVATE -mmacosx-version-min=11.0)
endif()

# A MODULE library links as a bundle (-bundle), the kind of file the host
# loads. The XPLM symbols stay undefined and resolve against the host when it
# loads the plugin; only the five entry points are exported, the standard
# library's template instances included.
set_target_properties(VantorraBridge PROPERTIES
  LIBRARY_OUTPUT_DIRECTORY ${VANTORRA_PLUGIN_DIR}/mac_x64)
target_link_options(VantorraBridge PRIVATE
  -undefined dynamic_lookup
  -exported_symbols_list ${CMAKE_SOURCE_DIR}/cmake/macos_exports.txt)
set_property(TARGET VantorraBridge APPEND PROPERTY LINK_DEPENDS ${CMAKE_SOURCE_DIR}/cmake/macos_exports.txt)
