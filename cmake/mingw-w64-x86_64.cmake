# Cross-builds Windows x86-64 executables with Debian's MinGW-w64
# (g++-mingw-w64-x86-64). The executables are linked statically, so they run
# on a bare Windows machine without the compiler's runtime DLLs.
#   cmake --preset windows && cmake --build --preset windows
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(ZOLK_MINGW_TRIPLET x86_64-w64-mingw32)
# The "-posix" variants come with C++ threads; fall back to the default ones.
find_program(CMAKE_C_COMPILER NAMES ${ZOLK_MINGW_TRIPLET}-gcc-posix ${ZOLK_MINGW_TRIPLET}-gcc)
find_program(CMAKE_CXX_COMPILER NAMES ${ZOLK_MINGW_TRIPLET}-g++-posix ${ZOLK_MINGW_TRIPLET}-g++)
find_program(CMAKE_RC_COMPILER NAMES ${ZOLK_MINGW_TRIPLET}-windres)

# Look for libraries and headers of the target only: the host's /usr/include
# holds glibc headers that must never reach the cross compiler.
set(CMAKE_FIND_ROOT_PATH /usr/${ZOLK_MINGW_TRIPLET})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# No link time in the executables' headers either: a build of the same
# sources gives the same bytes (the release zip relies on it).
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -Wl,--no-insert-timestamp")
