# The commit being built and its time, for scripts that run at build and packaging
# time, so that a build directory configured before the last commit still
# stamps the right one. SOURCE_DATE_EPOCH, when set, wins over the commit's time.
function(quillet_commit_info source_dir epoch_var commit_var)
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
  set(${epoch_var} "${epoch}" PARENT_SCOPE)
  set(${commit_var} "${commit}" PARENT_SCOPE)
endfunction()
