# The Windows build's libraries, all static: zlib from Debian's MinGW package, and libpng, libjpeg,
# libmpg123 and libsoxr cross-built from Debian's sources by cmake/build-mingw-deps into KELPO_MINGW_PREFIX
# (which the toolchain, cmake/MinGW.cmake, adds to the search roots).
if (NOT KELPO_MINGW_PREFIX)
    message (FATAL_ERROR "KELPO_MINGW_PREFIX is not set: build for Windows with scripts/build-windows")
endif()

# By file name, so that zlib's DLL import library is never picked over its static archive.
find_library (KELPO_MINGW_ZLIB NAMES libz.a REQUIRED)
find_library (KELPO_MINGW_PNG NAMES libpng16.a REQUIRED)
find_library (KELPO_MINGW_JPEG NAMES libjpeg.a REQUIRED)
find_library (KELPO_MINGW_MPG123 NAMES libmpg123.a REQUIRED)
find_library (KELPO_MINGW_SOXR NAMES libsoxr.a REQUIRED)
find_path (KELPO_MINGW_INCLUDE_DIR NAMES jpeglib.h REQUIRED)

target_include_directories (kelpo_image_codec_libs SYSTEM INTERFACE "${KELPO_MINGW_INCLUDE_DIR}")
target_link_libraries (kelpo_image_codec_libs INTERFACE "${KELPO_MINGW_PNG}" "${KELPO_MINGW_JPEG}" "${KELPO_MINGW_ZLIB}")

target_include_directories (kelpo_mpg123 SYSTEM INTERFACE "${KELPO_MINGW_INCLUDE_DIR}")
# libmpg123's Windows file code uses the shell's path functions.
target_link_libraries (kelpo_mpg123 INTERFACE "${KELPO_MINGW_MPG123}" shlwapi)

target_include_directories (kelpo_soxr SYSTEM INTERFACE "${KELPO_MINGW_INCLUDE_DIR}")
target_link_libraries (kelpo_soxr INTERFACE "${KELPO_MINGW_SOXR}")
