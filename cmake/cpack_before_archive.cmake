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

# tools/release.sh hands the program to package (the signed one, when it signs)
# with -D CPACK_QUILLET_PROGRAM=...: it takes the place of the built one.
if(CPACK_QUILLET_PROGRAM)
  get_filename_component(program_name "${CPACK_QUILLET_PROGRAM}" NAME)
  file(GLOB_RECURSE staged_programs "${CPACK_TEMPORARY_DIRECTORY}/${program_name}")
  if(NOT staged_programs)
    message(FATAL_ERROR "CPACK_QUILLET_PROGRAM: no ${program_name} in the package to replace")
  endif()
  foreach(staged_program IN LISTS staged_programs)
    file(COPY_FILE "${CPACK_QUILLET_PROGRAM}" "${staged_program}")
  endforeach()
endif()
