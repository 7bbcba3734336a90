# The native install, and the Debian package CPack builds from it: the program
# and its manual page under /usr, plus what Debian asks of every package. The
# staging script (package_deb_files.cmake) adds the machine-readable copyright
# and the changelog and compresses the manual pages, in the package only: a
# plain `cmake --install` keeps the uncompressed page.
include(GNUInstallDirs)
install(TARGETS quillet RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${QUILLET_MAN_PAGE} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)

# There is no project-wide address: whoever builds a package for others names
# themselves, as Debian's Maintainer field requires.
set(QUILLET_PACKAGE_MAINTAINER "" CACHE STRING
    "Maintainer of the Debian package, as \"Name <address>\" (required by cpack)")

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION net)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_STRIP_FILES TRUE)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${QUILLET_PACKAGE_MAINTAINER}")

# Read by the staging script, which CPack runs after installing into its tree.
# Python writes the changelog; only the package needs it, not the build.
find_package(Python3 COMPONENTS Interpreter)
set(CPACK_QUILLET_PYTHON "${Python3_EXECUTABLE}")
set(CPACK_QUILLET_DEBIAN_CHANGELOG ${CMAKE_CURRENT_SOURCE_DIR}/tools/debian_changelog.py)
set(CPACK_QUILLET_LICENSE_FILE ${CMAKE_CURRENT_SOURCE_DIR}/LICENSE)
set(CPACK_QUILLET_CHANGELOG_FILE ${CMAKE_CURRENT_SOURCE_DIR}/CHANGELOG.md)
