# Installing: `cmake --install BUILD [--prefix PREFIX]` puts the programs in
# bin/, their manual pages (compressed) in share/man/man1/ and the copyright
# file in share/doc/kestrel/; `cpack -G DEB` (run in the build folder) makes a
# Debian package of the same files, installed in /usr, with its changelog.
# The desktop program's folder adds its own install rules (the program, the
# desktop entry, icons, metainfo and the shared files); they land in the same
# package.
include(GNUInstallDirs)

# Who answers for the package: "Name <address>", given at configure time.
# There is no default: a package with a made-up maintainer is not built.
set(KESTREL_MAINTAINER "" CACHE STRING "The Debian package's maintainer, \"Name <address>\" (needed by cpack)")

install(TARGETS kestrel-cli make-dvdvr RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})

# Manual pages, with the version filled in and compressed as Debian keeps
# them (gzip -9n: the same bytes on every build); one per program, and one
# name per kestrel-cli command (the commands share one page).
set(kestrel_man_pages kestrel-cli make-dvdvr kestrel-cli-convert kestrel-cli-plan kestrel-cli-info
    kestrel-cli-frame kestrel-cli-clip)
if(TARGET kestrel)
  list(APPEND kestrel_man_pages kestrel)
endif()
set(VERSION ${PROJECT_VERSION})
foreach(page ${kestrel_man_pages})
  configure_file(${CMAKE_SOURCE_DIR}/man/${page}.1 ${CMAKE_BINARY_DIR}/man/${page}.1 @ONLY)
  execute_process(COMMAND gzip -9n -c ${CMAKE_BINARY_DIR}/man/${page}.1
                  OUTPUT_FILE ${CMAKE_BINARY_DIR}/man/${page}.1.gz COMMAND_ERROR_IS_FATAL ANY)
  install(FILES ${CMAKE_BINARY_DIR}/man/${page}.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
endforeach()

install(FILES ${CMAKE_SOURCE_DIR}/cmake/debian/copyright DESTINATION ${CMAKE_INSTALL_DOCDIR})

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME kestrel)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "convert DVD-VR recordings into DVD-Video volumes")
set(CPACK_PACKAGE_DESCRIPTION
    "KESTREL turns the recordings that DVD recorders make in the DVD-VR format
(a VRO file with VR_MANGR.IFO beside it, maybe in numbered pieces, or a split
disc image) into a DVD-Video volume that ordinary DVD players play, without
re-encoding, and optionally into a disc image to burn.

The titles follow the recording's breaks or make one title, the chapters are
the recording's own or one every 30 to 600 seconds, and a range can be cut
out on decoded preview pictures and checked with short clips in a player.

The package holds the desktop program kestrel, the command-line program
kestrel-cli (info, plan, convert, frame, clip) and make-dvdvr, which makes
DVD-VR recordings for tests. The programs speak Japanese.")
set(CPACK_PACKAGE_CONTACT "${KESTREL_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_SECTION video)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The windows' texts are Japanese: without a Japanese font they show boxes.
# The title menu's text is drawn with FreeType and HarfBuzz, which the
# programs open only then (so no binary's own list of libraries names them).
set(CPACK_DEBIAN_PACKAGE_DEPENDS "fonts-ipafont-gothic | fonts-noto-cjk, libfreetype6, libharfbuzz0b")
# genisoimage makes disc images (convert --iso), xdg-open starts the player;
# make-dvdvr encodes with ffmpeg, and lsdvd shows what a volume holds.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "genisoimage, xdg-utils")
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "ffmpeg, lsdvd")
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
# At cpack time: the maintainer is checked, then the changelog (signed by
# the maintainer) joins the staged files and the binaries lose what a
# Debian build strips.
set(CPACK_PROJECT_CONFIG_FILE ${CMAKE_SOURCE_DIR}/cmake/debian/package_checks.cmake)
set(CPACK_PRE_BUILD_SCRIPTS ${CMAKE_SOURCE_DIR}/cmake/debian/package_finish.cmake)
set(CPACK_KESTREL_CHANGELOG ${CMAKE_SOURCE_DIR}/cmake/debian/changelog.in)
set(CPACK_KESTREL_DOCDIR ${CMAKE_INSTALL_DOCDIR})
set(CPACK_KESTREL_PROGRAMS ${CMAKE_INSTALL_BINDIR}/kestrel-cli ${CMAKE_INSTALL_BINDIR}/make-dvdvr)
if(TARGET kestrel)
  list(APPEND CPACK_KESTREL_PROGRAMS ${CMAKE_INSTALL_BINDIR}/kestrel)
endif()
set(CPACK_KESTREL_VERSION ${PROJECT_VERSION})
include(CPack)
