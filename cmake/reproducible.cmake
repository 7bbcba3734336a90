# Two builds of one commit, in any directories, at any time, give the same bytes.
#
# The compiler keeps the source and build directories out of the objects; the
# PE linker leaves its time stamp field zero; directories in the packages get
# one mode whatever the builder's umask; and packaging takes its
# times from the commit (SOURCE_DATE_EPOCH), in UTC, with the ZIP's members
# sorted and their times normalised (Debian's strip-nondeterminism).

add_compile_options("-ffile-prefix-map=${CMAKE_SOURCE_DIR}=." "-ffile-prefix-map=${CMAKE_BINARY_DIR}=.")
if(WIN32)
  add_link_options(-Wl,--no-insert-timestamp)
endif()

find_program(QUILLET_STRIP_NONDETERMINISM strip-nondeterminism)
set(CPACK_QUILLET_SOURCE_DIR "${CMAKE_CURRENT_SOURCE_DIR}")
set(CPACK_QUILLET_STRIP_NONDETERMINISM "${QUILLET_STRIP_NONDETERMINISM}")
list(APPEND CPACK_PRE_BUILD_SCRIPTS "${CMAKE_CURRENT_LIST_DIR}/cpack_before_archive.cmake")
list(APPEND CPACK_POST_BUILD_SCRIPTS "${CMAKE_CURRENT_LIST_DIR}/cpack_after_archive.cmake")
