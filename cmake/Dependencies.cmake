# The framework comes from Debian's juce-modules-source, whose config accepts only its exact version.
find_package (JUCE CONFIG REQUIRED)

if (NOT JUCE_VERSION VERSION_GREATER_EQUAL 7.0 OR NOT JUCE_VERSION VERSION_LESS 8.0)
    message (FATAL_ERROR "JUCE 7 is needed, found ${JUCE_VERSION}")
endif()

# Debian's modules use the system's image and codec libraries but do not link all of them; MP3 is read
# through libmpg123, and the high-quality conversion runs on libsoxr. On Linux they come from pkg-config,
# for Windows from the cross-built prefix.
add_library (kelpo_audio_codec_libs INTERFACE)
add_library (kelpo_image_codec_libs INTERFACE)
add_library (kelpo_mpg123 INTERFACE)
add_library (kelpo_soxr INTERFACE)

if (WIN32)
    include (MinGWDependencies)
else()
    find_package (PkgConfig REQUIRED)
    pkg_check_modules (JUCE_AUDIO_CODEC_LIBS REQUIRED IMPORTED_TARGET flac vorbis vorbisenc vorbisfile ogg)
    pkg_check_modules (JUCE_IMAGE_CODEC_LIBS REQUIRED IMPORTED_TARGET libpng libjpeg)
    pkg_check_modules (MPG123 REQUIRED IMPORTED_TARGET libmpg123)
    pkg_check_modules (SOXR REQUIRED IMPORTED_TARGET soxr)
    pkg_check_modules (X11 REQUIRED IMPORTED_TARGET x11)
    pkg_check_modules (FONTCONFIG REQUIRED IMPORTED_TARGET fontconfig)
    target_link_libraries (kelpo_audio_codec_libs INTERFACE PkgConfig::JUCE_AUDIO_CODEC_LIBS)
    target_link_libraries (kelpo_image_codec_libs INTERFACE PkgConfig::JUCE_IMAGE_CODEC_LIBS)
    target_link_libraries (kelpo_mpg123 INTERFACE PkgConfig::MPG123)
    target_link_libraries (kelpo_soxr INTERFACE PkgConfig::SOXR)
endif()

# The framework is compiled once, in two libraries along the program's layers: the modules the engine
# needs, which open no display and no audio device, and above them the modules of the window program.
set (KELPO_ENGINE_MODULES juce_core juce_events juce_data_structures juce_audio_basics juce_audio_formats
    juce_cryptography)
set (KELPO_WINDOW_MODULES juce_graphics juce_gui_basics juce_audio_devices juce_audio_processors juce_audio_utils)

add_library (juce_engine_modules STATIC)

foreach (module IN LISTS KELPO_ENGINE_MODULES)
    get_target_property (module_sources ${module} INTERFACE_SOURCES)
    target_sources (juce_engine_modules PRIVATE ${module_sources})
    # Compiled here alone: the window's modules link these for their headers and settings, and would
    # otherwise compile them a second time.
    set_property (TARGET ${module} PROPERTY INTERFACE_SOURCES "")
    target_link_libraries (juce_engine_modules PRIVATE juce::${module})
endforeach()

target_link_libraries (juce_engine_modules
    PUBLIC
        juce::juce_recommended_config_flags
        kelpo_audio_codec_libs)

# Every JUCE_* setting is public here, the window modules' own included, so that all targets agree. Only
# the window modules' JUCE_MODULE_AVAILABLE_* flags are unknown below them; in the engine's modules those
# guard nothing but Apple and Android code, the web browser (off), and Windows' hand-over of key messages
# to ActiveX controls, of which the program has none.
target_compile_definitions (juce_engine_modules
    PUBLIC
        JUCE_WEB_BROWSER=0
        JUCE_USE_CURL=0
        JUCE_DISPLAY_SPLASH_SCREEN=0
        JUCE_MODAL_LOOPS_PERMITTED=1
        JUCE_STANDALONE_APPLICATION=1
        JUCE_USE_MP3AUDIOFORMAT=0)

if (WIN32)
    # The program reads only WAV, AIFF and MP3, and the Windows build carries no FLAC or Ogg libraries.
    target_compile_definitions (juce_engine_modules PUBLIC JUCE_USE_FLAC=0 JUCE_USE_OGGVORBIS=0)
else()
    # JACK beside ALSA: only its header is needed to build; the library is looked for when the program runs.
    target_compile_definitions (juce_engine_modules PUBLIC JUCE_JACK=1)
endif()

add_library (juce_window_modules STATIC)

foreach (module IN LISTS KELPO_WINDOW_MODULES)
    target_link_libraries (juce_window_modules PRIVATE juce::${module})
endforeach()

target_link_libraries (juce_window_modules
    PUBLIC
        juce_engine_modules
        kelpo_image_codec_libs)

# Hand the modules' include paths and definitions on to everything that links the framework.
foreach (framework IN ITEMS juce_engine_modules juce_window_modules)
    target_include_directories (${framework} INTERFACE $<TARGET_PROPERTY:${framework},INCLUDE_DIRECTORIES>)
    target_compile_definitions (${framework} INTERFACE $<TARGET_PROPERTY:${framework},COMPILE_DEFINITIONS>)
    set_target_properties (${framework} PROPERTIES POSITION_INDEPENDENT_CODE ON)
endforeach()

# kelpo-export's option parser: CLI11, header-only, from Debian's libcli11-dev. Its headers are copied into
# the build tree, so that the Windows cross build takes them without the rest of the machine's /usr/include.
find_path (KELPO_CLI11_INCLUDE_DIR CLI/CLI.hpp PATHS /usr/include NO_DEFAULT_PATH NO_CMAKE_FIND_ROOT_PATH REQUIRED)
file (COPY "${KELPO_CLI11_INCLUDE_DIR}/CLI" DESTINATION "${CMAKE_BINARY_DIR}/cli11")
add_library (kelpo_cli11 INTERFACE)
target_include_directories (kelpo_cli11 SYSTEM INTERFACE "${CMAKE_BINARY_DIR}/cli11")
