# Two builds of one commit, in any directories, at any time, give the same bytes.
#
# The compiler keeps the source and build directories out of the objects; the
# PE linker leaves its time stamp field zero. Packaging (packaging.cmake) gives
# the packages' directories one mode whatever the builder's umask, and takes
# its times from the commit (SOURCE_DATE_EPOCH), in UTC, with the ZIP's members
# sorted and their times normalised (Debian's strip-nondeterminism).

add_compile_options("-ffile-prefix-map=${CMAKE_SOURCE_DIR}=." "-ffile-prefix-map=${CMAKE_BINARY_DIR}=.")
if(WIN32)
  add_link_options(-Wl,--no-insert-timestamp)
endif()
