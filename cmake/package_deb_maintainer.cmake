# Read by cpack for each package it makes, before it stages or builds anything
# (CPACK_PROJECT_CONFIG_FILE). The Debian package cannot be made without a
# maintainer as "Name <address>": without one cpack stops here, with this
# line first, rather than after a half-made package and CPack's own errors.
if(CPACK_GENERATOR STREQUAL "DEB"
   AND NOT CPACK_DEBIAN_PACKAGE_MAINTAINER MATCHES "^[^<>]*[^<> ] <[^<>@ ]+@[^<>@ ]+>$")
  # A message that starts with a space is printed as it stands: CMake would
  # otherwise wrap it over two lines.
  message(FATAL_ERROR " The Debian package needs its maintainer as \"Name <address>\", got "
                      "\"${CPACK_DEBIAN_PACKAGE_MAINTAINER}\": configure with "
                      "-DQUILLET_PACKAGE_MAINTAINER=\"Name <address>\"")
endif()
