# Writes the pages the Windows packages carry: each Markdown document rendered
# to HTML by pandoc (GitHub's Markdown: its tables, and its heading ids, which
# the documents' links name), with the stylesheet it shares with the manual's
# page. Every link leads inside the package: a link to a document or file the
# package carries leads to its place there, and a link to one it does not
# carry becomes the link's text and that document's place in the source. Run
# as a script:
#   cmake -DSOURCE_DIR=... -DOUTPUT_DIR=... -DMARKDOWN_DIR=... -DPANDOC=...
#         "-DDOCUMENTS=packaging/README.md=README.html;docs/windows.md=docs/windows.html"
#         "-DCARRIED=docs/quillet.1=docs/quillet.1.html;LICENSE=LICENSE"
#         -DTEMPLATE=.../packaging/page.html -DSTYLESHEET=packaging/quillet.css=docs/quillet.css
#         -P package_documents.cmake
# Each entry is SOURCE=PACKAGED: a path from the root of the source, and the
# path the package gives it. TEMPLATE is pandoc's template of a page, by its
# own path. DOCUMENTS are rendered into OUTPUT_DIR; CARRIED
# are what other steps put into the package, which links may name; the
# stylesheet is copied to its place. MARKDOWN_DIR receives each document with
# its links as the package needs them, the Markdown pandoc reads.
cmake_minimum_required(VERSION 3.25)

foreach(required SOURCE_DIR OUTPUT_DIR MARKDOWN_DIR PANDOC DOCUMENTS CARRIED TEMPLATE STYLESHEET)
  if(NOT DEFINED ${required})
    message(FATAL_ERROR "package_documents.cmake needs -D${required}=...")
  endif()
endforeach()

# Where the package puts each source path it carries: packaged_<source> holds it.
foreach(entry IN LISTS DOCUMENTS CARRIED STYLESHEET)
  if(NOT entry MATCHES "^([^=]+)=([^=]+)$")
    message(FATAL_ERROR "package_documents.cmake: \"${entry}\" is not SOURCE=PACKAGED")
  endif()
  set("packaged_${CMAKE_MATCH_1}" "${CMAKE_MATCH_2}")
endforeach()

# `path` as seen from the folder of the packaged file `from`.
function(relative_to from path out_var)
  get_filename_component(folder "/package/${from}" DIRECTORY)
  cmake_path(RELATIVE_PATH path BASE_DIRECTORY "${folder}" OUTPUT_VARIABLE relative)
  set(${out_var} "${relative}" PARENT_SCOPE)
endfunction()

# The link [label](path#fragment) of the source document `document` as the package needs it.
function(packaged_link document label path fragment out_var)
  set(link "[${label}](${path}${fragment})")
  if(path STREQUAL "" OR path MATCHES "^[A-Za-z][A-Za-z0-9+.-]*:")
    set(${out_var} "${link}" PARENT_SCOPE) # within the document, or an address
    return()
  endif()
  get_filename_component(folder "${document}" DIRECTORY)
  cmake_path(APPEND folder "${path}" OUTPUT_VARIABLE target)
  cmake_path(NORMAL_PATH target)
  if(DEFINED "packaged_${target}")
    relative_to("${packaged_${document}}" "/package/${packaged_${target}}" place)
    set(link "[${label}](${place}${fragment})")
  else()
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

# The text of `document` with each of its links as packaged_link gives it.
function(packaged_text document out_var)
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
  set(${out_var} "${packaged}${text}" PARENT_SCOPE)
endfunction()

# The page's title is the document's first level-one heading.
function(document_title document text out_var)
  if(NOT "\n${text}" MATCHES "\n# +([^\n]*[^\n #])")
    message(FATAL_ERROR "package_documents.cmake: ${document} has no \"# \" heading to be its page's title")
  endif()
  set(${out_var} "${CMAKE_MATCH_1}" PARENT_SCOPE)
endfunction()

string(REGEX REPLACE "=.*" "" stylesheet_source "${STYLESHEET}")
set(stylesheet "${packaged_${stylesheet_source}}")
foreach(entry IN LISTS DOCUMENTS)
  string(REGEX REPLACE "=.*" "" document "${entry}")
  set(page "${packaged_${document}}")
  packaged_text("${document}" text)
  document_title("${document}" "${text}" title)
  string(REGEX REPLACE "\\.html$" ".md" markdown "${MARKDOWN_DIR}/${page}")
  file(WRITE "${markdown}" "${text}")
  relative_to("${page}" "/package/${stylesheet}" style)
  get_filename_component(folder "${OUTPUT_DIR}/${page}" DIRECTORY)
  file(MAKE_DIRECTORY "${folder}")
  execute_process(COMMAND "${PANDOC}" --from gfm --to html5 --standalone "--template=${TEMPLATE}" --no-highlight
                          --metadata "pagetitle=${title}" --variable "stylesheet=${style}" --fail-if-warnings
                          --output "${OUTPUT_DIR}/${page}" "${markdown}"
                  RESULT_VARIABLE status ERROR_VARIABLE warnings)
  if(NOT status EQUAL 0)
    file(REMOVE "${OUTPUT_DIR}/${page}")
    message(FATAL_ERROR "pandoc renders ${document} with status ${status}:\n${warnings}")
  endif()
endforeach()
file(COPY_FILE "${SOURCE_DIR}/${stylesheet_source}" "${OUTPUT_DIR}/${stylesheet}")
