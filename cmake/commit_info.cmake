# The commit being built and its time, for scripts that run at build and
# packaging time, so that a build directory configured before the last commit
# still stamps the right one.
#
# Sets SOURCE_DATE_EPOCH, for the script and every tool it runs, to the
# commit's time (a SOURCE_DATE_EPOCH already set wins), and returns the commit.
# With neither a git checkout nor SOURCE_DATE_EPOCH there is no time to repeat:
# it warns that WHAT carries the current time, and uses that.
function(quillet_use_commit_time source_dir what commit_var)
  execute_process(COMMAND git -C "${source_dir}" log -1 --format=%ct%n%H OUTPUT_VARIABLE lines
                  OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET RESULT_VARIABLE status)
  set(epoch "")
  set(commit "unknown")
  if(status EQUAL 0 AND lines MATCHES "^([0-9]+)\n([0-9a-f]+)$")
    set(epoch "${CMAKE_MATCH_1}")
    set(commit "${CMAKE_MATCH_2}")
  endif()
  if(DEFINED ENV{SOURCE_DATE_EPOCH})
    set(epoch "$ENV{SOURCE_DATE_EPOCH}")
  endif()
  if(epoch STREQUAL "")
    message(WARNING "Neither a git checkout nor SOURCE_DATE_EPOCH: ${what} the current time")
    string(TIMESTAMP epoch "%s" UTC)
  endif()
  set(ENV{SOURCE_DATE_EPOCH} "${epoch}")
  set(${commit_var} "${commit}" PARENT_SCOPE)
endfunction()
