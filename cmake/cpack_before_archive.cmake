# Runs inside cpack before the archives are written: their times come from the
# commit, which the .deb generator reads from SOURCE_DATE_EPOCH.
include("${CMAKE_CURRENT_LIST_DIR}/commit_info.cmake")
quillet_commit_info("${CPACK_QUILLET_SOURCE_DIR}" epoch commit)
if(epoch STREQUAL "")
  message(WARNING "Neither a git checkout nor SOURCE_DATE_EPOCH: the packages carry the current time")
else()
  set(ENV{SOURCE_DATE_EPOCH} "${epoch}")
endif()
