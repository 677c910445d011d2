# The framework comes from Debian's juce-modules-source, whose config accepts only its exact version.
find_package (JUCE CONFIG REQUIRED)

if (NOT JUCE_VERSION VERSION_GREATER_EQUAL 7.0 OR NOT JUCE_VERSION VERSION_LESS 8.0)
    message (FATAL_ERROR "JUCE 7 is needed, found ${JUCE_VERSION}")
endif()

# Debian's modules use the system's image and codec libraries but do not link all of them; MP3 is read
# through libmpg123, and the high-quality conversion runs on libsoxr. On Linux they come from pkg-config,
# for Windows from the cross-built prefix.
add_library (kelpo_codec_libs INTERFACE)
add_library (kelpo_mpg123 INTERFACE)
add_library (kelpo_soxr INTERFACE)

if (WIN32)
    include (MinGWDependencies)
else()
    find_package (PkgConfig REQUIRED)
    pkg_check_modules (JUCE_SYSTEM_LIBS REQUIRED IMPORTED_TARGET libpng libjpeg flac vorbis vorbisenc vorbisfile ogg)
    pkg_check_modules (MPG123 REQUIRED IMPORTED_TARGET libmpg123)
    pkg_check_modules (SOXR REQUIRED IMPORTED_TARGET soxr)
    pkg_check_modules (X11 REQUIRED IMPORTED_TARGET x11)
    target_link_libraries (kelpo_codec_libs INTERFACE PkgConfig::JUCE_SYSTEM_LIBS)
    target_link_libraries (kelpo_mpg123 INTERFACE PkgConfig::MPG123)
    target_link_libraries (kelpo_soxr INTERFACE PkgConfig::SOXR)
endif()

# The framework is compiled once, here; every JUCE_* setting is public so that all targets agree.
add_library (juce_framework STATIC)

target_link_libraries (juce_framework
    PRIVATE
        juce::juce_core
        juce::juce_events
        juce::juce_data_structures
        juce::juce_graphics
        juce::juce_gui_basics
        juce::juce_audio_basics
        juce::juce_audio_devices
        juce::juce_audio_formats
        juce::juce_audio_utils
    PUBLIC
        juce::juce_recommended_config_flags
        kelpo_codec_libs)

target_compile_definitions (juce_framework
    PUBLIC
        JUCE_WEB_BROWSER=0
        JUCE_USE_CURL=0
        JUCE_DISPLAY_SPLASH_SCREEN=0
        JUCE_MODAL_LOOPS_PERMITTED=1
        JUCE_STANDALONE_APPLICATION=1
        JUCE_USE_MP3AUDIOFORMAT=0)

if (WIN32)
    # The program reads only WAV, AIFF and MP3, and the Windows build carries no FLAC or Ogg libraries.
    target_compile_definitions (juce_framework PUBLIC JUCE_USE_FLAC=0 JUCE_USE_OGGVORBIS=0)
else()
    # JACK beside ALSA: only its header is needed to build; the library is looked for when the program runs.
    target_compile_definitions (juce_framework PUBLIC JUCE_JACK=1)
endif()

# Hand the modules' include paths and definitions on to everything that links the framework.
target_include_directories (juce_framework INTERFACE $<TARGET_PROPERTY:juce_framework,INCLUDE_DIRECTORIES>)
target_compile_definitions (juce_framework INTERFACE $<TARGET_PROPERTY:juce_framework,COMPILE_DEFINITIONS>)

set_target_properties (juce_framework PROPERTIES POSITION_INDEPENDENT_CODE ON)

# kelpo-export's option parser: CLI11, header-only, from Debian's libcli11-dev. Its headers are copied into
# the build tree, so that the Windows cross build takes them without the rest of the machine's /usr/include.
find_path (KELPO_CLI11_INCLUDE_DIR CLI/CLI.hpp PATHS /usr/include NO_DEFAULT_PATH NO_CMAKE_FIND_ROOT_PATH REQUIRED)
file (COPY "${KELPO_CLI11_INCLUDE_DIR}/CLI" DESTINATION "${CMAKE_BINARY_DIR}/cli11")
add_library (kelpo_cli11 INTERFACE)
target_include_directories (kelpo_cli11 SYSTEM INTERFACE "${CMAKE_BINARY_DIR}/cli11")
