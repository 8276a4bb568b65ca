# Read by cpack before it packages: a Debian package needs a maintainer who
# can be reached, and none is made up here.
if(NOT CPACK_PACKAGE_CONTACT)
  message(FATAL_ERROR "The Debian package needs a maintainer: configure with "
                      "-DKESTREL_MAINTAINER=\"Name <address>\".")
endif()
if(CPACK_PACKAGE_CONTACT MATCHES "@(localhost|[^>]*\\.localdomain)>")
  message(FATAL_ERROR "KESTREL_MAINTAINER \"${CPACK_PACKAGE_CONTACT}\" cannot be reached from elsewhere.")
endif()
if(NOT CPACK_PACKAGE_CONTACT MATCHES "^[^<>]+ <[^<>@ ]+@[^<>@ ]+\\.[^<>@ ]+>$")
  message(FATAL_ERROR "KESTREL_MAINTAINER \"${CPACK_PACKAGE_CONTACT}\" is not of the form \"Name <address>\".")
endif()
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${CPACK_PACKAGE_CONTACT}")
