# Runs inside cpack after the archives are written. CPack stores ZIP members in
# directory order with local times; strip-nondeterminism sorts them and gives
# each the commit's time, read in UTC.
foreach(package IN LISTS CPACK_PACKAGE_FILES)
  if(NOT package MATCHES "\\.zip$")
    continue()
  endif()
  if(NOT CPACK_QUILLET_STRIP_NONDETERMINISM)
    message(WARNING "strip-nondeterminism not found (Debian package strip-nondeterminism): ${package} differs from build to build")
    continue()
  endif()
  set(timestamp "")
  if(DEFINED ENV{SOURCE_DATE_EPOCH})
    set(timestamp "--timestamp=$ENV{SOURCE_DATE_EPOCH}")
  endif()
  execute_process(COMMAND "${CMAKE_COMMAND}" -E env TZ=UTC "${CPACK_QUILLET_STRIP_NONDETERMINISM}" --type zip
                          ${timestamp} "${package}" RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "strip-nondeterminism failed on ${package}")
  endif()
endforeach()
