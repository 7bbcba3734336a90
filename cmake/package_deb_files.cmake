# Run by CPack on its staging tree before it builds the .deb: adds what
# Debian's rules ask of every package, made from our own files.
#   usr/share/doc/quillet/copyright     machine-readable, from LICENSE
#   usr/share/doc/quillet/changelog.gz  a Debian changelog, from CHANGELOG.md
#   usr/share/man/*/*.gz                the manual pages, compressed
# Everything written depends on the inputs alone (gzip -9n: no name, no time
# stamp; dates come from CHANGELOG.md), so two builds give the same bytes.

set(maintainer "${CPACK_DEBIAN_PACKAGE_MAINTAINER}")
if(NOT maintainer MATCHES "^[^<>]*[^<> ] <[^<>@ ]+@[^<>@ ]+>$")
  message(FATAL_ERROR "The Debian package needs its maintainer as \"Name <address>\", got \"${maintainer}\": "
                      "configure with -DQUILLET_PACKAGE_MAINTAINER=\"Name <address>\"")
endif()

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

# Writes a file with the modes Debian expects, whatever the umask.
function(write_package_file path text)
  restore_text("${text}" text)
  get_filename_component(directory "${path}" DIRECTORY)
  file(MAKE_DIRECTORY "${directory}")
  file(CHMOD "${directory}" PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE
                                        WORLD_READ WORLD_EXECUTE)
  file(WRITE "${path}" "${text}")
  file(CHMOD "${path}" PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
endfunction()

function(compress path)
  execute_process(COMMAND "${QUILLET_GZIP}" -9nf "${path}" RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "gzip -9n ${path} failed: ${status}")
  endif()
endfunction()

# "Tue, 15 Dec 2026 00:00:00 +0000" for a calendar date (Sakamoto's weekday).
function(debian_date year month day out)
  math(EXPR month "${month}")
  math(EXPR day "${day}")
  math(EXPR month_index "${month} - 1")
  set(month_offsets 0 3 2 5 0 3 5 1 4 6 2 4)
  set(weekday_names Sun Mon Tue Wed Thu Fri Sat)
  set(month_names Jan Feb Mar Apr May Jun Jul Aug Sep Oct Nov Dec)
  list(GET month_offsets ${month_index} offset)
  set(y ${year})
  if(month LESS 3)
    math(EXPR y "${y} - 1")
  endif()
  math(EXPR weekday "(${y} + ${y} / 4 - ${y} / 100 + ${y} / 400 + ${offset} + ${day}) % 7")
  list(GET weekday_names ${weekday} weekday_name)
  list(GET month_names ${month_index} month_name)
  if(day LESS 10)
    set(day "0${day}")
  endif()
  set(${out} "${weekday_name}, ${day} ${month_name} ${year} 00:00:00 +0000" PARENT_SCOPE)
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

# The changelog: each "## VERSION — YYYY-MM-DD" section becomes an entry, its
# paragraphs and "- " items become "  * " items, continuation lines stay under
# their item.
read_lines("${CPACK_QUILLET_CHANGELOG_FILE}" changelog_lines)
set(changelog "")
set(entry_open FALSE)
set(first_version "")
set(item_open FALSE)
foreach(line IN LISTS changelog_lines)
  if(line MATCHES "^## ([0-9][^ ]*) .* ([0-9][0-9][0-9][0-9])-([0-9][0-9])-([0-9][0-9])$")
    if(entry_open)
      string(APPEND changelog "\n -- ${maintainer}  ${entry_date}\n\n")
    endif()
    if(first_version STREQUAL "")
      set(first_version "${CMAKE_MATCH_1}")
    endif()
    debian_date(${CMAKE_MATCH_2} ${CMAKE_MATCH_3} ${CMAKE_MATCH_4} entry_date)
    string(APPEND changelog "${CPACK_PACKAGE_NAME} (${CMAKE_MATCH_1}) unstable; urgency=medium\n\n")
    set(entry_open TRUE)
    set(item_open FALSE)
  elseif(line MATCHES "^##")
    message(FATAL_ERROR "CHANGELOG.md: a section heading without \"VERSION — YYYY-MM-DD\": ${line}")
  elseif(NOT entry_open OR line MATCHES "^#")
    # The title, and anything before the first release.
  elseif(line MATCHES "^[ \t]*$")
    set(item_open FALSE)
  elseif(line MATCHES "^- (.*)$")
    string(APPEND changelog "  * ${CMAKE_MATCH_1}\n")
    set(item_open TRUE)
  elseif(item_open)
    string(STRIP "${line}" line)
    string(APPEND changelog "    ${line}\n")
  else()
    string(APPEND changelog "  * ${line}\n")
    set(item_open TRUE)
  endif()
endforeach()
if(NOT first_version STREQUAL CPACK_PACKAGE_VERSION)
  message(FATAL_ERROR "CHANGELOG.md's latest section is \"${first_version}\", the package is ${CPACK_PACKAGE_VERSION}")
endif()
string(APPEND changelog "\n -- ${maintainer}  ${entry_date}\n")
write_package_file("${doc}/changelog" "${changelog}")
compress("${doc}/changelog")

file(GLOB manual_pages LIST_DIRECTORIES false "${root}/share/man/*/*")
foreach(page IN LISTS manual_pages)
  if(NOT page MATCHES "\\.gz$")
    compress("${page}")
  endif()
endforeach()
