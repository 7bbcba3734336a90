# The Windows executable's version information and its manifest (UTF-8 code
# page, Windows 10 and 11), from the project version: Windows wants all four
# fields of it.
enable_language(RC)
set(QUILLET_VERSION_FIELDS "")
foreach(part MAJOR MINOR PATCH TWEAK)
  if(PROJECT_VERSION_${part})
    list(APPEND QUILLET_VERSION_FIELDS ${PROJECT_VERSION_${part}})
  else()
    list(APPEND QUILLET_VERSION_FIELDS 0)
  endif()
endforeach()
list(JOIN QUILLET_VERSION_FIELDS "," QUILLET_VERSION_COMMAS)
list(JOIN QUILLET_VERSION_FIELDS "." QUILLET_VERSION_QUAD)
set(QUILLET_MANIFEST ${CMAKE_CURRENT_BINARY_DIR}/generated/quillet.manifest)
configure_file(windows/quillet.manifest.in ${QUILLET_MANIFEST} @ONLY)
configure_file(windows/quillet.rc.in generated/quillet.rc @ONLY)
target_sources(quillet PRIVATE ${CMAKE_CURRENT_BINARY_DIR}/generated/quillet.rc)
set_property(SOURCE ${CMAKE_CURRENT_BINARY_DIR}/generated/quillet.rc APPEND PROPERTY OBJECT_DEPENDS ${QUILLET_MANIFEST})
