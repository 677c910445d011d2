# Instrumented builds, each in a build folder of its own. The framework is compiled with the same flags,
# so that a fault inside its readers shows too.
#   KELPO_SANITIZE=address,undefined   the test suite under ASan and UBSan (or =thread for TSan)
#   KELPO_FUZZ=ON                      the libFuzzer targets in fuzz/ (clang), under ASan and UBSan
set (KELPO_SANITIZE "" CACHE STRING "Sanitizers to build everything with, e.g. address,undefined or thread")
option (KELPO_FUZZ "Build the fuzz targets in fuzz/ (needs clang)" OFF)

if (KELPO_FUZZ)
    if (NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang")
        message (FATAL_ERROR "KELPO_FUZZ needs clang: configure with CC=clang CXX=clang++")
    endif()

    if (NOT KELPO_SANITIZE)
        set (KELPO_SANITIZE "address,undefined")
    endif()

    add_compile_options (-fsanitize=fuzzer-no-link)
endif()

if (KELPO_SANITIZE)
    # Any report ends the run, so that a test or a fuzz input fails on it.
    add_compile_options (-fsanitize=${KELPO_SANITIZE} -fno-sanitize-recover=all -fno-omit-frame-pointer -g)
    add_link_options (-fsanitize=${KELPO_SANITIZE})
endif()
