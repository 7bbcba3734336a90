# Installation and packages: the install rules and the package of each
# platform (package_deb.cmake, package_windows.cmake), what every package says
# of itself, and the scripts cpack runs around the archives.
if(WIN32)
  include(package_windows)
else()
  include(package_deb)
endif()

set(CPACK_PACKAGE_NAME quillet)
set(CPACK_PACKAGE_VENDOR "${QUILLET_PUBLISHER}")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "${PROJECT_DESCRIPTION}")
set(CPACK_PACKAGE_DESCRIPTION "${QUILLET_LONG_DESCRIPTION}")
# Empty when the release names none: the .deb then has no Homepage field.
set(CPACK_PACKAGE_HOMEPAGE_URL "${QUILLET_HOMEPAGE}")
set(CPACK_RESOURCE_FILE_LICENSE ${CMAKE_CURRENT_SOURCE_DIR}/LICENSE)

# On the staging tree, before the archives are written: the .deb's own files,
# then the commit's time and one directory mode for every package. After:
# the ZIP's members sorted, with the commit's time (reproducible.cmake says why).
find_program(QUILLET_STRIP_NONDETERMINISM strip-nondeterminism)
set(CPACK_QUILLET_SOURCE_DIR "${CMAKE_CURRENT_SOURCE_DIR}")
set(CPACK_QUILLET_STRIP_NONDETERMINISM "${QUILLET_STRIP_NONDETERMINISM}")
set(CPACK_PRE_BUILD_SCRIPTS "${CMAKE_CURRENT_LIST_DIR}/cpack_before_archive.cmake")
if(CPACK_GENERATOR STREQUAL "DEB")
  # First, so that the folders it makes (usr/share/doc) get that mode too.
  list(PREPEND CPACK_PRE_BUILD_SCRIPTS "${CMAKE_CURRENT_LIST_DIR}/package_deb_files.cmake")
endif()
set(CPACK_POST_BUILD_SCRIPTS "${CMAKE_CURRENT_LIST_DIR}/cpack_after_archive.cmake")
include(CPack)
