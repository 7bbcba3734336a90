# Windows packages: a ZIP of the program and its documents (cpack), and an MSI
# that installs them into Program Files\quillet and puts that folder on the
# system PATH (the msi target, with Debian's wixl and msitools). The documents
# are pages: README.html, LICENSE, CHANGELOG.html, and in docs/ the guides, the
# manual page and their stylesheet, as command_surface.cmake writes them for the
# packages. Both packages carry the same files; the MSI's are listed, in the
# order of this list, in packaging/quillet.wxs.
install(TARGETS quillet RUNTIME DESTINATION .)
set(QUILLET_PACKAGE_TOP "")
set(QUILLET_PACKAGE_GUIDES "${QUILLET_PACKAGE_MANUAL}")
foreach(page IN LISTS QUILLET_PACKAGE_PAGES)
  if(page MATCHES "/docs/[^/]*$")
    list(APPEND QUILLET_PACKAGE_GUIDES "${page}")
  else()
    list(APPEND QUILLET_PACKAGE_TOP "${page}")
  endif()
endforeach()
list(APPEND QUILLET_PACKAGE_TOP "${CMAKE_CURRENT_SOURCE_DIR}/LICENSE")
list(APPEND QUILLET_PACKAGE_GUIDES "${QUILLET_PACKAGE_STYLESHEET}")
install(FILES ${QUILLET_PACKAGE_TOP} DESTINATION .)
install(FILES ${QUILLET_PACKAGE_GUIDES} DESTINATION docs)
set(CPACK_GENERATOR ZIP)
set(CPACK_SYSTEM_NAME windows-x86_64)
set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY OFF)
# The linker already strips these builds; strip again would stamp the current
# time into the PE header, and the ZIP's quillet.exe would differ from the build's.
if(NOT CMAKE_BUILD_TYPE MATCHES "^(Release|MinSizeRel)$")
  set(CPACK_STRIP_FILES TRUE)
endif()

include("${CMAKE_CURRENT_LIST_DIR}/msi_tools.cmake")
if(QUILLET_MSI_TOOLS)
  # The tools and inputs, for the msi target and for tests that build other versions.
  file(GENERATE OUTPUT "${QUILLET_MSI_SETTINGS}" CONTENT "\
default(WIXL [[${QUILLET_WIXL}]])
default(MSIBUILD [[${QUILLET_MSIBUILD}]])
default(MSIINFO [[${QUILLET_MSIINFO}]])
default(FAKETIME [[${QUILLET_FAKETIME}]])
default(WXS [[${CMAKE_CURRENT_SOURCE_DIR}/packaging/quillet.wxs]])
default(SOURCE_DIR [[${CMAKE_CURRENT_SOURCE_DIR}]])
default(VERSION [[${PROJECT_VERSION}]])
default(FILE_VERSION [[${QUILLET_VERSION_QUAD}]])
default(PRODUCT [[${QUILLET_PRODUCT_FACTS}]])
default(FILES [[$<TARGET_FILE:quillet>;${QUILLET_PACKAGE_TOP};${QUILLET_PACKAGE_GUIDES}]])
")
  set(QUILLET_MSI "${CMAKE_BINARY_DIR}/quillet-${PROJECT_VERSION}-x64.msi")
  # Runs on every build: the commit it stamps may change without any file here changing.
  add_custom_target(msi
    COMMAND "${CMAKE_COMMAND}" "-DSETTINGS=${QUILLET_MSI_SETTINGS}" "-DWORK_DIR=${CMAKE_BINARY_DIR}/msi"
            "-DOUTPUT=${QUILLET_MSI}" -P "${CMAKE_CURRENT_LIST_DIR}/build_msi.cmake"
    BYPRODUCTS "${QUILLET_MSI}"
    DEPENDS quillet quillet_documents
    VERBATIM)
else()
  message(STATUS "wixl and msitools not found (Debian packages wixl, msitools): no msi target")
endif()
