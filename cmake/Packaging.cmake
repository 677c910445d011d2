# What `cmake --install` puts where on Linux, and the Debian package that CPack makes of it
# (scripts/package). The Windows build is packed into a zip by scripts/build-windows instead.
include (GNUInstallDirs)

set (KELPO_PACKAGE_NAME vesk-kelpo-bank-maker)
set (KELPO_PACKAGE_MAINTAINER "Vesk Co. <packages@vesk.example>")
# Installing needs only the programs built, not the tests and benchmarks.
set (CMAKE_SKIP_INSTALL_ALL_DEPENDENCY ON)
set (CMAKE_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
     OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)

# The window program's file carries the product name, spaces and all; its command has none.
install (PROGRAMS $<TARGET_FILE:KelpoBankMaker> DESTINATION ${CMAKE_INSTALL_BINDIR} RENAME ${KELPO_PACKAGE_NAME})
install (PROGRAMS $<TARGET_FILE:kelpo-export> $<TARGET_FILE:kelpo-card> DESTINATION ${CMAKE_INSTALL_BINDIR})

# Stripped as Debian strips programs (`cmake --install --strip`, and the package).
install (CODE "
    if (CMAKE_INSTALL_DO_STRIP)
        foreach (program ${KELPO_PACKAGE_NAME} kelpo-export kelpo-card)
            execute_process (COMMAND \"${CMAKE_STRIP}\" --remove-section=.comment --remove-section=.note
                                     \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}/\${program}\"
                             COMMAND_ERROR_IS_FATAL ANY)
        endforeach()
    endif()")

# The desktop entry and the manual pages name the formats a slot takes (cmake/InputFormats.cmake).
configure_file ("${PROJECT_SOURCE_DIR}/resources/${KELPO_PACKAGE_NAME}.desktop.in"
                "${PROJECT_BINARY_DIR}/packaging/${KELPO_PACKAGE_NAME}.desktop" @ONLY)
install (FILES "${PROJECT_BINARY_DIR}/packaging/${KELPO_PACKAGE_NAME}.desktop"
         DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)

# The saved bank's type (*.kelpo), which the desktop entry offers to open; shared-mime-info's trigger adds it
# to the database when the package is installed.
install (FILES "${PROJECT_SOURCE_DIR}/resources/${KELPO_PACKAGE_NAME}.xml"
         DESTINATION ${CMAKE_INSTALL_DATADIR}/mime/packages)

# The smaller icons were made from kelpo-icon.png with Debian's ImageMagick:
#   convert kelpo-icon.png -filter Lanczos -resize NxN -depth 8 -strip PNG32:icons/kelpo-icon-N.png
install (FILES "${PROJECT_SOURCE_DIR}/resources/kelpo-icon.png"
         DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/256x256/apps
         RENAME ${KELPO_PACKAGE_NAME}.png)

foreach (size 16 22 24 32 48 64 128)
    install (FILES "${PROJECT_SOURCE_DIR}/resources/icons/kelpo-icon-${size}.png"
             DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps
             RENAME ${KELPO_PACKAGE_NAME}.png)
endforeach()

# Debian wants these compressed at the highest level, without a name or time in the header.
file (MAKE_DIRECTORY "${PROJECT_BINARY_DIR}/packaging")

function (kelpo_gzip source output)
    set_property (DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${source}")
    execute_process (COMMAND gzip -9 -n -c "${source}" OUTPUT_FILE "${output}" COMMAND_ERROR_IS_FATAL ANY)
endfunction()

set (changelog "${PROJECT_SOURCE_DIR}/resources/debian/changelog")
file (STRINGS "${changelog}" changelog_head LIMIT_COUNT 1)

if (NOT changelog_head MATCHES "^${KELPO_PACKAGE_NAME} \\(${PROJECT_VERSION}\\) ")
    message (FATAL_ERROR "resources/debian/changelog has no entry for version ${PROJECT_VERSION} at its top")
endif()

kelpo_gzip ("${changelog}" "${PROJECT_BINARY_DIR}/packaging/changelog.gz")
install (FILES "${PROJECT_SOURCE_DIR}/resources/debian/copyright" "${PROJECT_BINARY_DIR}/packaging/changelog.gz"
         DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/${KELPO_PACKAGE_NAME})

foreach (page ${KELPO_PACKAGE_NAME}.1 kelpo-export.1 kelpo-card.1)
    configure_file ("${PROJECT_SOURCE_DIR}/resources/man/${page}.in" "${PROJECT_BINARY_DIR}/packaging/${page}" @ONLY)
    kelpo_gzip ("${PROJECT_BINARY_DIR}/packaging/${page}" "${PROJECT_BINARY_DIR}/packaging/${page}.gz")
    install (FILES "${PROJECT_BINARY_DIR}/packaging/${page}.gz" DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
endforeach()

set (CPACK_GENERATOR DEB)
set (CPACK_PACKAGE_NAME ${KELPO_PACKAGE_NAME})
set (CPACK_PACKAGE_VENDOR "Vesk Co.")
set (CPACK_PACKAGE_CONTACT "${KELPO_PACKAGE_MAINTAINER}")
set (CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set (CPACK_PACKAGE_DESCRIPTION_SUMMARY "sample bank maker for a hardware sampler")
string (CONFIGURE [[
Vesk Kelpo Bank Maker loads up to eight @KELPO_INPUT_NAMES@ files into the
eight slots of a bank, plays them, names them and writes the bank as the
sampler reads it: each sample as a 44.1 kHz, 16-bit mono WAV file in its
slot's folder, and the bank's name beside them.

kelpo-export makes the same banks from the command line. kelpo-card checks
a whole card before a show, fixes what is safe to fix, and moves, copies,
removes, backs up and restores its banks, each change all or nothing.]] CPACK_PACKAGE_DESCRIPTION @ONLY)
set (CPACK_PACKAGING_INSTALL_PREFIX /usr)
set (CPACK_STRIP_FILES ON)
set (CPACK_VERBATIM_VARIABLES ON)

set (CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set (CPACK_DEBIAN_PACKAGE_SECTION sound)
set (CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set (CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
# dpkg-shlibdeps adds the libraries the programs link; the framework opens the X libraries at run
# time, where it needs libXext and gets by without the others.
set (CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set (CPACK_DEBIAN_PACKAGE_DEPENDS "libxext6")
# A CJK font: the embedded typeface has Latin and Cyrillic only, and the program draws other scripts from the system's.
set (CPACK_DEBIAN_PACKAGE_RECOMMENDS
     "libxcursor1, libxinerama1, libxrandr2, libxrender1, zenity | kdialog, fonts-noto-cjk | fonts-wqy-microhei")
# JACK is offered beside ALSA when its library is there.
set (CPACK_DEBIAN_PACKAGE_SUGGESTS "libjack-jackd2-0 | libjack0")

include (CPack)
