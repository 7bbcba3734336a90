# The native install, and the Debian package CPack builds from it: the program,
# its manual page and its completions under /usr, each where its reader looks
# (man; bash-completion, zsh and fish load a command's completion by its name
# from these folders), plus what Debian asks of every package. The
# staging script (package_deb_files.cmake) adds the machine-readable copyright
# and the changelog and compresses the manual pages, in the package only: a
# plain `cmake --install` keeps the uncompressed page.
include(GNUInstallDirs)
install(TARGETS quillet RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${QUILLET_MAN_PAGE} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${QUILLET_SURFACE_BASH} DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions RENAME quillet)
install(FILES ${QUILLET_SURFACE_ZSH} DESTINATION ${CMAKE_INSTALL_DATADIR}/zsh/vendor-completions)
install(FILES ${QUILLET_SURFACE_FISH} DESTINATION ${CMAKE_INSTALL_DATADIR}/fish/vendor_completions.d)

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
set(CPACK_PROJECT_CONFIG_FILE "${CMAKE_CURRENT_LIST_DIR}/package_deb_maintainer.cmake")

# Read by the staging script, which CPack runs after installing into its tree.
# Python writes the changelog; only the package needs it, not the build.
find_package(Python3 QUIET COMPONENTS Interpreter)
set(CPACK_QUILLET_PYTHON "${Python3_EXECUTABLE}")
set(CPACK_QUILLET_DEBIAN_CHANGELOG ${CMAKE_CURRENT_SOURCE_DIR}/tools/debian_changelog.py)
set(CPACK_QUILLET_LICENSE_FILE ${CMAKE_CURRENT_SOURCE_DIR}/LICENSE)
set(CPACK_QUILLET_CHANGELOG_FILE ${CMAKE_CURRENT_SOURCE_DIR}/CHANGELOG.md)
