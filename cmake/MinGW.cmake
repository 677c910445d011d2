# Toolchain for 64-bit Windows with Debian's MinGW-w64 (the posix-threads flavour, which std::thread needs).
# The program's build and the cross-built dependencies both use it:
#   cmake -S . -B build-windows -DCMAKE_TOOLCHAIN_FILE=cmake/MinGW.cmake -DKELPO_MINGW_PREFIX=<deps prefix>
set (CMAKE_SYSTEM_NAME Windows)
set (CMAKE_SYSTEM_PROCESSOR x86_64)

set (KELPO_MINGW_TRIPLE x86_64-w64-mingw32)
set (CMAKE_C_COMPILER ${KELPO_MINGW_TRIPLE}-gcc-posix)
set (CMAKE_CXX_COMPILER ${KELPO_MINGW_TRIPLE}-g++-posix)
set (CMAKE_RC_COMPILER ${KELPO_MINGW_TRIPLE}-windres)

# Libraries and headers come from the MinGW sysroot and the prefix of cross-built dependencies, never
# from the build machine; programs found are the build machine's.
list (APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES KELPO_MINGW_PREFIX)
set (CMAKE_FIND_ROOT_PATH /usr/${KELPO_MINGW_TRIPLE} ${KELPO_MINGW_PREFIX})
set (CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set (CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set (CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
# Debian's JUCE package is a set of sources and host tools whose CMake package sits in the build machine's
# multiarch folder, which a search for a Windows target does not visit.
set (CMAKE_FIND_ROOT_PATH_MODE_PACKAGE BOTH)
file (GLOB KELPO_HOST_JUCE_PACKAGES LIST_DIRECTORIES true /usr/lib/*/cmake/JUCE-*)
list (APPEND CMAKE_PREFIX_PATH ${KELPO_HOST_JUCE_PACKAGES})

# The C and C++ runtimes and winpthreads are linked in, so the programs need no DLL beyond Windows' own.
set (CMAKE_EXE_LINKER_FLAGS_INIT "-static")
