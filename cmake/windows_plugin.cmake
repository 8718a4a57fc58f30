# The Windows plugin: a DLL named VantorraBridge.xpl in win_x64/, exporting the
# five entry points and importing the host's calls from XPLM_64.dll.
# Included from plugin/CMakeLists.txt, where the VantorraBridge target is made.

# The import library comes from our own list of the host's calls; no SDK file
# takes part.
set(VANTORRA_XPLM_DEF ${CMAKE_SOURCE_DIR}/hostsdk/XPLM_64.def)
set(VANTORRA_XPLM_IMPLIB ${CMAKE_CURRENT_BINARY_DIR}/libXPLM_64_import.a)
if(NOT VANTORRA_DLLTOOL)
  find_program(VANTORRA_DLLTOOL NAMES x86_64-w64-mingw32-dlltool dlltool REQUIRED)
endif()
add_custom_command(OUTPUT ${VANTORRA_XPLM_IMPLIB}
  COMMAND ${VANTORRA_DLLTOOL} --input-def ${VANTORRA_XPLM_DEF} --dllname XPLM_64.dll
          --output-lib ${VANTORRA_XPLM_IMPLIB}
  DEPENDS ${VANTORRA_XPLM_DEF}
  COMMENT "Import library for XPLM_64.dll")
add_custom_target(vantorra_xplm_implib DEPENDS ${VANTORRA_XPLM_IMPLIB})
add_library(vantorra_xplm_import STATIC IMPORTED GLOBAL)
set_target_properties(vantorra_xplm_import PROPERTIES IMPORTED_LOCATION ${VANTORRA_XPLM_IMPLIB})
add_dependencies(vantorra_xplm_import vantorra_xplm_implib)

# A module is a library artifact on Windows, not a runtime one; both are set
# so that no generator puts the file elsewhere.
set_target_properties(VantorraBridge PROPERTIES
  LIBRARY_OUTPUT_DIRECTORY ${VANTORRA_PLUGIN_DIR}/win_x64
  RUNTIME_OUTPUT_DIRECTORY ${VANTORRA_PLUGIN_DIR}/win_x64)
target_link_libraries(VantorraBridge PRIVATE vantorra_xplm_import ws2_32)
# Only what is marked dllexport (the five entry points) leaves the DLL: no
# symbol of the static runtime is exported alongside.
target_link_options(VantorraBridge PRIVATE -static -static-libgcc -static-libstdc++
  -Wl,--exclude-all-symbols $<$<CONFIG:Release,MinSizeRel>:-s>)
