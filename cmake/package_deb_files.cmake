# Run by CPack on its staging tree before it builds the .deb: adds what
# Debian's rules ask of every package, made from our own files.
#   usr/share/doc/quillet/copyright     machine-readable, from LICENSE
#   usr/share/doc/quillet/changelog.gz  a Debian changelog, from CHANGELOG.md
#   usr/share/man/*/*.gz                the manual pages, compressed
# Everything written depends on the inputs alone (gzip -9n: no name, no time
# stamp; dates come from CHANGELOG.md), so two builds give the same bytes.

# CPack runs this script with no policies set. The lists below hold a text's
# blank lines as empty elements, which only the NEW list behaviour (CMP0007)
# keeps; without it, every list() call warns and prints the whole list.
cmake_policy(VERSION 3.25)

# package_deb_maintainer.cmake has checked its form before cpack got here.
set(maintainer "${CPACK_DEBIAN_PACKAGE_MAINTAINER}")

find_program(QUILLET_GZIP gzip REQUIRED)
set(root "${CPACK_TEMPORARY_INSTALL_DIRECTORY}${CPACK_PACKAGING_INSTALL_PREFIX}")
set(doc "${root}/share/doc/${CPACK_PACKAGE_NAME}")

# Lines of a text file as a list; characters that CMake lists treat specially
# are swapped for placeholders, which restore_text puts back.
function(read_lines path out)
  file(READ "${path}" text)
  string(REPLACE ";" "<semicolon>" text "${text}")
  string(REPLACE "[" "<open-bracket>" text "${text}")
  string(REPLACE "]" "<close-bracket>" text "${text}")
  string(REGEX REPLACE "\n$" "" text "${text}")
  string(REPLACE "\n" ";" text "${text}")
  set(${out} "${text}" PARENT_SCOPE)
endfunction()

function(restore_text text out)
  string(REPLACE "<semicolon>" ";" text "${text}")
  string(REPLACE "<open-bracket>" "[" text "${text}")
  string(REPLACE "<close-bracket>" "]" text "${text}")
  set(${out} "${text}" PARENT_SCOPE)
endfunction()

# Files with the mode Debian expects, whatever the umask. The folders get
# theirs from cpack_before_archive.cmake, which runs after this script.
function(set_package_file_mode path)
  file(CHMOD "${path}" PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
endfunction()

function(write_package_file path text)
  restore_text("${text}" text)
  file(WRITE "${path}" "${text}")
  set_package_file_mode("${path}")
endfunction()

function(compress path)
  execute_process(COMMAND "${QUILLET_GZIP}" -9nf "${path}" RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "gzip -9n ${path} failed: ${status}")
  endif()
endfunction()

# The copyright file: LICENSE is the MIT licence, which Debian names Expat.
read_lines("${CPACK_QUILLET_LICENSE_FILE}" license)
list(GET license 0 license_title)
if(NOT license_title STREQUAL "MIT License")
  message(FATAL_ERROR "LICENSE is no longer the MIT licence: update the Debian copyright file's license name")
endif()
set(holder "")
set(body "")
set(paragraph_ended FALSE)
foreach(line IN LISTS license)
  if(holder STREQUAL "")
    if(line MATCHES "^Copyright \\(c\\) (.+)$")
      set(holder "${CMAKE_MATCH_1}")
    endif()
  elseif(line MATCHES "^[ \t]*$")
    set(paragraph_ended TRUE)
  else()
    # DEP-5 continuation lines: one leading space, " ." between paragraphs.
    if(paragraph_ended AND NOT body STREQUAL "")
      string(APPEND body " .\n")
    endif()
    set(paragraph_ended FALSE)
    string(APPEND body " ${line}\n")
  endif()
endforeach()
if(holder STREQUAL "")
  message(FATAL_ERROR "LICENSE has no \"Copyright (c) ...\" line")
endif()
write_package_file("${doc}/copyright"
  "Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/
Upstream-Name: ${CPACK_PACKAGE_NAME}

Files: *
Copyright: ${holder}
License: Expat
${body}")

# The changelog, from CHANGELOG.md (tools/debian_changelog.py says how), into
# the folder the copyright file's writing made.
if(NOT CPACK_QUILLET_PYTHON)
  message(FATAL_ERROR "The Debian package's changelog is written by Python 3 (Debian package python3), not found")
endif()
execute_process(COMMAND "${CPACK_QUILLET_PYTHON}" "${CPACK_QUILLET_DEBIAN_CHANGELOG}" "${CPACK_QUILLET_CHANGELOG_FILE}"
                        "${CPACK_PACKAGE_NAME}" "${CPACK_PACKAGE_VERSION}" "${maintainer}"
                OUTPUT_FILE "${doc}/changelog" RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "No Debian changelog made from ${CPACK_QUILLET_CHANGELOG_FILE}")
endif()
set_package_file_mode("${doc}/changelog")
compress("${doc}/changelog")

file(GLOB manual_pages LIST_DIRECTORIES false "${root}/share/man/*/*")
foreach(page IN LISTS manual_pages)
  if(NOT page MATCHES "\\.gz$")
    compress("${page}")
  endif()
endforeach()
