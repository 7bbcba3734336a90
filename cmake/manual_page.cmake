# Makes the manual page that is installed: docs/quillet.1 with its title line
# filled in from the product facts and its SYNOPSIS, OPTIONS, ENVIRONMENT and
# EXIT STATUS sections from the files tools/command_surface.cpp wrote; with -DHTML=..., also
# its HTML rendering by mandoc, which fails on any warning, linking the
# stylesheet STYLE (a path from the page). Run as a script:
#   cmake -DTEMPLATE=docs/quillet.1 -DOUTPUT=... -DSYNOPSIS=... -DOPTIONS=... -DENVIRONMENT=... -DEXIT_STATUS=...
#         -DPROJECT_VERSION=... -DPROJECT_DESCRIPTION=... -DQUILLET_RELEASE_DATE=...
#         [-DMANDOC=... -DHTML=... -DSTYLE=...] -P manual_page.cmake
cmake_minimum_required(VERSION 3.25)

foreach(required TEMPLATE OUTPUT SYNOPSIS OPTIONS ENVIRONMENT EXIT_STATUS PROJECT_VERSION PROJECT_DESCRIPTION
                 QUILLET_RELEASE_DATE)
  if(NOT DEFINED ${required})
    message(FATAL_ERROR "manual_page.cmake needs -D${required}=...")
  endif()
endforeach()

# A section's text without the line feed that ends it: the template's placeholder line ends it.
function(read_section path out_var)
  file(READ "${path}" text)
  string(REGEX REPLACE "\n$" "" text "${text}")
  set(${out_var} "${text}" PARENT_SCOPE)
endfunction()
read_section("${SYNOPSIS}" QUILLET_MAN_SYNOPSIS)
read_section("${OPTIONS}" QUILLET_MAN_OPTIONS)
read_section("${ENVIRONMENT}" QUILLET_MAN_ENVIRONMENT)
read_section("${EXIT_STATUS}" QUILLET_MAN_EXIT_STATUS)
configure_file("${TEMPLATE}" "${OUTPUT}" @ONLY)
file(TOUCH_NOCREATE "${OUTPUT}") # newer than its inputs even when its text stayed the same

if(DEFINED HTML)
  if(NOT DEFINED STYLE)
    message(FATAL_ERROR "manual_page.cmake needs -DSTYLE=... with -DHTML=...")
  endif()
  get_filename_component(folder "${HTML}" DIRECTORY)
  file(MAKE_DIRECTORY "${folder}")
  execute_process(COMMAND "${MANDOC}" -T html "-Ostyle=${STYLE}" -W warning "${OUTPUT}" OUTPUT_FILE "${HTML}" ERROR_VARIABLE warnings
                  RESULT_VARIABLE status)
  if(NOT status EQUAL 0 OR NOT warnings STREQUAL "")
    file(REMOVE "${HTML}")
    message(FATAL_ERROR "mandoc renders ${OUTPUT} with status ${status}:\n${warnings}")
  endif()
endif()
