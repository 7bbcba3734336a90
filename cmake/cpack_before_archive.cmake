# Runs inside cpack after the staging install, before the archives are written:
# their times come from the commit, which the .deb generator reads from
# SOURCE_DATE_EPOCH, and their directories get one mode whatever the builder's
# umask (install() creates them through it).
include("${CMAKE_CURRENT_LIST_DIR}/commit_info.cmake")
quillet_use_commit_time("${CPACK_QUILLET_SOURCE_DIR}" "the packages carry" commit)

file(GLOB_RECURSE staged LIST_DIRECTORIES true "${CPACK_TEMPORARY_DIRECTORY}/*")
foreach(path IN LISTS staged)
  if(IS_DIRECTORY "${path}" AND NOT IS_SYMLINK "${path}")
    file(CHMOD "${path}" PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ
                                     WORLD_EXECUTE)
  endif()
endforeach()
