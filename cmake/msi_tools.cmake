# The tools that make the MSI (Debian packages wixl, msitools, faketime) and the
# settings file that hands them and the inputs to cmake/build_msi.cmake.
find_program(QUILLET_WIXL wixl)
find_program(QUILLET_MSIBUILD msibuild)
find_program(QUILLET_MSIINFO msiinfo)
find_program(QUILLET_FAKETIME faketime)
set(QUILLET_MSI_SETTINGS "${CMAKE_BINARY_DIR}/msi_settings.cmake")
if(QUILLET_WIXL AND QUILLET_MSIBUILD AND QUILLET_MSIINFO)
  set(QUILLET_MSI_TOOLS ON)
else()
  set(QUILLET_MSI_TOOLS OFF)
endif()
