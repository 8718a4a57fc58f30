# Cross build for 64-bit Windows with Debian's mingw-w64. The -posix compilers
# use the winpthreads threading model, which std::thread and std::mutex need.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(VANTORRA_MINGW_PREFIX x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${VANTORRA_MINGW_PREFIX}-gcc-posix)
set(CMAKE_CXX_COMPILER ${VANTORRA_MINGW_PREFIX}-g++-posix)
set(CMAKE_RC_COMPILER ${VANTORRA_MINGW_PREFIX}-windres)
find_program(VANTORRA_DLLTOOL ${VANTORRA_MINGW_PREFIX}-dlltool REQUIRED)

set(CMAKE_FIND_ROOT_PATH /usr/${VANTORRA_MINGW_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Everything built for Windows carries its C++ runtime, libgcc and winpthread
# inside: a simulator install has none of mingw's DLLs, and a module that
# needs them fails to load (error 126).
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")
set(CMAKE_MODULE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")
