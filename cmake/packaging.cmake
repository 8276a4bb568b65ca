# Installing: `cmake --install BUILD [--prefix PREFIX]` puts the programs in
# bin/ and their manual pages in share/man/man1/; `cpack -G DEB` (run in the
# build folder) makes a Debian package of the same files, installed in /usr.
# The desktop program's folder adds its own install rules (the program, the
# desktop entry and the shared files); they land in the same package.
include(GNUInstallDirs)

install(TARGETS kestrel-cli make-dvdvr RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})

# Manual pages, with the version filled in; one per program, and one name per
# kestrel-cli command (the commands share one page).
set(kestrel_man_pages kestrel-cli make-dvdvr kestrel-cli-convert kestrel-cli-plan kestrel-cli-info
    kestrel-cli-frame kestrel-cli-clip)
if(TARGET kestrel)
  list(APPEND kestrel_man_pages kestrel)
endif()
set(VERSION ${PROJECT_VERSION})
foreach(page ${kestrel_man_pages})
  configure_file(${CMAKE_SOURCE_DIR}/man/${page}.1 ${CMAKE_BINARY_DIR}/man/${page}.1 @ONLY)
  install(FILES ${CMAKE_BINARY_DIR}/man/${page}.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
endforeach()

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME kestrel)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "convert DVD-VR recordings into DVD-Video volumes without re-encoding")
set(CPACK_PACKAGE_DESCRIPTION
    "KESTREL turns the recordings of DVD recorders (DVD-VR: a VRO file with VR_MANGR.IFO, maybe in numbered pieces, or a split disc image) into a DVD-Video volume that DVD players play, and into a disc image to burn.")
set(CPACK_PACKAGE_CONTACT "KESTREL developers <kestrel@localhost>")
set(CPACK_DEBIAN_PACKAGE_SECTION video)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# genisoimage makes disc images (convert --iso), xdg-open starts the player;
# make-dvdvr encodes with ffmpeg, and lsdvd shows what a volume holds.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "genisoimage, xdg-utils")
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "ffmpeg, lsdvd")
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
include(CPack)
