# Windows packages: a ZIP of the program and its documents (cpack), and an MSI
# that installs them into Program Files\quillet and puts that folder on the
# system PATH (the msi target, with Debian's wixl and msitools).
install(TARGETS quillet RUNTIME DESTINATION .)
install(FILES README.md LICENSE CHANGELOG.md DESTINATION .)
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
default(FILES [[$<TARGET_FILE:quillet>;${CMAKE_CURRENT_SOURCE_DIR}/README.md;${CMAKE_CURRENT_SOURCE_DIR}/LICENSE;${CMAKE_CURRENT_SOURCE_DIR}/CHANGELOG.md]])
")
  set(QUILLET_MSI "${CMAKE_BINARY_DIR}/quillet-${PROJECT_VERSION}-x64.msi")
  # Runs on every build: the commit it stamps may change without any file here changing.
  add_custom_target(msi
    COMMAND "${CMAKE_COMMAND}" "-DSETTINGS=${QUILLET_MSI_SETTINGS}" "-DWORK_DIR=${CMAKE_BINARY_DIR}/msi"
            "-DOUTPUT=${QUILLET_MSI}" -P "${CMAKE_CURRENT_LIST_DIR}/build_msi.cmake"
    BYPRODUCTS "${QUILLET_MSI}"
    DEPENDS quillet
    VERBATIM)
else()
  message(STATUS "wixl and msitools not found (Debian packages wixl, msitools): no msi target")
endif()
