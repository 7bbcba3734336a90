# The product facts that have their home in a document rather than in
# CMakeLists.txt, read from there, and every fact handed on to what is not
# configured by CMake itself:
#   QUILLET_RELEASE_DATE     CHANGELOG.md's "## VERSION — YYYY-MM-DD" of this version
#   QUILLET_COPYRIGHT        LICENSE's "Copyright (c) YEAR HOLDER" line
#   generated/product.json   every fact, for cmake/build_msi.cmake and tools/release_manifests.py
# The manual page's title takes them too (command_surface.cmake). The one fact
# a release names, QUILLET_HOMEPAGE, is checked here; empty, it names none.

function(quillet_release_date changelog version out_var)
  file(STRINGS "${changelog}" headings REGEX "^## " ENCODING UTF-8)
  string(REPLACE "." "\\." version_pattern "${version}")
  foreach(heading IN LISTS headings)
    if(heading MATCHES "^## ${version_pattern} — ([0-9][0-9][0-9][0-9]-[0-9][0-9]-[0-9][0-9])$")
      set(${out_var} "${CMAKE_MATCH_1}" PARENT_SCOPE)
      return()
    endif()
  endforeach()
  message(FATAL_ERROR "${changelog} has no section \"## ${version} — YYYY-MM-DD\" for the version being built")
endfunction()

function(quillet_copyright license out_var)
  file(STRINGS "${license}" lines REGEX "^Copyright \\(c\\) [0-9]+ .+$")
  list(LENGTH lines count)
  if(NOT count EQUAL 1)
    message(FATAL_ERROR "${license} needs one \"Copyright (c) YEAR HOLDER\" line, has ${count}")
  endif()
  set(${out_var} "${lines}" PARENT_SCOPE)
endfunction()

# An address every package takes as it stands: the scheme a browser opens, a
# host, and a path of URL characters. No blank, quote or semicolon, which would
# end a Debian field's value, a WiX attribute or a CMake list item.
function(quillet_check_homepage url)
  if(NOT url STREQUAL ""
     AND NOT url MATCHES "^https?://[A-Za-z0-9.-]+(:[0-9]+)?(/[-A-Za-z0-9._~:/?#@!&'()*+,=%]*)?$")
    message(FATAL_ERROR " QUILLET_HOMEPAGE must be an http or https address, got \"${url}\"")
  endif()
endfunction()

# value as a JSON string.
function(quillet_json_string value out_var)
  string(REPLACE "\\" "\\\\" value "${value}")
  string(REPLACE "\"" "\\\"" value "${value}")
  string(REPLACE "\n" "\\n" value "${value}")
  set(${out_var} "\"${value}\"" PARENT_SCOPE)
endfunction()

quillet_release_date("${PROJECT_SOURCE_DIR}/CHANGELOG.md" "${PROJECT_VERSION}" QUILLET_RELEASE_DATE)
quillet_copyright("${PROJECT_SOURCE_DIR}/LICENSE" QUILLET_COPYRIGHT)
quillet_check_homepage("${QUILLET_HOMEPAGE}")

set(QUILLET_PRODUCT_FACTS "${PROJECT_BINARY_DIR}/generated/product.json")
set(facts "{}")
foreach(pair "name;PROJECT_NAME" "version;PROJECT_VERSION" "publisher;QUILLET_PUBLISHER"
             "copyright;QUILLET_COPYRIGHT" "about;QUILLET_ABOUT" "description;PROJECT_DESCRIPTION"
             "long_description;QUILLET_LONG_DESCRIPTION" "homepage;QUILLET_HOMEPAGE"
             "release_date;QUILLET_RELEASE_DATE")
  list(GET pair 0 key)
  list(GET pair 1 variable)
  quillet_json_string("${${variable}}" value)
  string(JSON facts SET "${facts}" "${key}" "${value}")
endforeach()
file(CONFIGURE OUTPUT "${QUILLET_PRODUCT_FACTS}" CONTENT "@facts@\n" @ONLY)
