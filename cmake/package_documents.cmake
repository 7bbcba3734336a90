# Writes the documents the Windows packages carry, with every link leading
# inside the package: a link to the manual page leads to its HTML rendering
# beside it, and a link to a document the package does not carry becomes the
# link's text and that document's place in the source. Run as a script:
#   cmake -DSOURCE_DIR=... -DOUTPUT_DIR=... "-DDOCUMENTS=README.md;docs/windows.md"
#         -DMANUAL=docs/quillet.1 -P package_documents.cmake
# DOCUMENTS and MANUAL are paths from the root of the source, which is also the
# package's root.
cmake_minimum_required(VERSION 3.25)

foreach(required SOURCE_DIR OUTPUT_DIR DOCUMENTS MANUAL)
  if(NOT DEFINED ${required})
    message(FATAL_ERROR "package_documents.cmake needs -D${required}=...")
  endif()
endforeach()

# The link [label](path#fragment) of `document` as the package needs it.
function(packaged_link document label path fragment out_var)
  set(link "[${label}](${path}${fragment})")
  if(path STREQUAL "" OR path MATCHES "^[A-Za-z][A-Za-z0-9+.-]*:")
    set(${out_var} "${link}" PARENT_SCOPE) # within the document, or an address
    return()
  endif()
  get_filename_component(folder "${document}" DIRECTORY)
  cmake_path(APPEND folder "${path}" OUTPUT_VARIABLE target)
  cmake_path(NORMAL_PATH target)
  if(target STREQUAL MANUAL)
    set(link "[${label}](${path}.html${fragment})")
  elseif(NOT target IN_LIST DOCUMENTS)
    # A label that only names the document gives way to its place.
    string(REPLACE "`" "" bare "${label}")
    get_filename_component(name "${target}" NAME)
    if(bare STREQUAL target OR bare STREQUAL name)
      set(link "`${target}` in quillet's source")
    else()
      set(link "${label} (`${target}` in quillet's source)")
    endif()
  endif()
  set(${out_var} "${link}" PARENT_SCOPE)
endfunction()

foreach(document IN LISTS DOCUMENTS)
  file(READ "${SOURCE_DIR}/${document}" text)
  set(packaged "")
  while(text MATCHES "\\[([^]]*)\\]\\(([^)#]*)(#[^)]*)?\\)")
    set(found "${CMAKE_MATCH_0}")
    packaged_link("${document}" "${CMAKE_MATCH_1}" "${CMAKE_MATCH_2}" "${CMAKE_MATCH_3}" link)
    string(FIND "${text}" "${found}" at)
    string(LENGTH "${found}" length)
    string(SUBSTRING "${text}" 0 ${at} before)
    math(EXPR after "${at} + ${length}")
    string(SUBSTRING "${text}" ${after} -1 text)
    string(APPEND packaged "${before}${link}")
  endwhile()
  file(WRITE "${OUTPUT_DIR}/${document}" "${packaged}${text}")
endforeach()
