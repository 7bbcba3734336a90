# What the build writes from the command's own tables, with the generator
# tools/command_surface.cpp compiled from the program's headers:
#   generated/surface/       the manual page's SYNOPSIS, OPTIONS, ENVIRONMENT and EXIT
#                            STATUS sections, the bash, zsh and fish completions, the
#                            colour variables the black-box tests clear and the
#                            letter they give for an option that does not exist
#   generated/quillet.1      docs/quillet.1 with its title and those sections filled
#                            in: the page that is installed
# and for the Windows packages (package_windows.cmake installs them):
#   generated/package/       the package's README, the changelog and the guides a
#                            Windows user needs as pages made by pandoc, their links
#                            leading inside the package, the manual page as a page
#                            (docs/quillet.1.html) made by mandoc, and the
#                            stylesheet they share (docs/quillet.css)
# Every target that needs one of them depends on quillet_documents.

# The generator runs on the build machine: a cross build compiles it with that machine's compiler.
if(CMAKE_CROSSCOMPILING)
  find_program(QUILLET_HOST_CXX NAMES c++ g++ clang++ DOC "The build machine's C++ compiler, for the generator")
  if(NOT QUILLET_HOST_CXX)
    message(FATAL_ERROR "The build runs tools/command_surface.cpp on this machine: install its C++ compiler "
                        "(Debian package g++)")
  endif()
else()
  set(QUILLET_HOST_CXX "${CMAKE_CXX_COMPILER}")
endif()

set(QUILLET_SURFACE_DIR "${PROJECT_BINARY_DIR}/generated/surface")
set(generator "${PROJECT_BINARY_DIR}/command_surface")
# -MQ, not -MT: the depfile's target is escaped as its prerequisites are, so a build folder whose
# path holds a space still gets a depfile ninja can read, instead of a generator built every time.
add_custom_command(OUTPUT "${generator}"
  COMMAND "${QUILLET_HOST_CXX}" -std=c++23 -Wall -Wextra -Wpedantic -I "${PROJECT_SOURCE_DIR}/src"
          -I "${PROJECT_BINARY_DIR}/generated" -MD -MQ "${generator}" -MF "${generator}.d"
          -o "${generator}" "${PROJECT_SOURCE_DIR}/tools/command_surface.cpp"
  DEPFILE "${generator}.d"
  DEPENDS "${PROJECT_SOURCE_DIR}/tools/command_surface.cpp"
  COMMENT "Building the generator of the manual's sections and the completions"
  VERBATIM)

# KIND=file name of each thing the generator writes; QUILLET_SURFACE_<KIND> is its path.
set(surface_requests "")
set(surface_files "")
foreach(pair manual-synopsis=synopsis.man manual-options=options.man manual-environment=environment.man
             manual-exit-status=exit_status.man bash=quillet.bash zsh=_quillet fish=quillet.fish
             colour-variables=colour_variables.txt unused-letter=unused_letter.txt)
  string(REPLACE "=" ";" pair "${pair}")
  list(GET pair 0 kind)
  list(GET pair 1 name)
  string(TOUPPER "${kind}" variable)
  string(REPLACE "-" "_" variable "${variable}")
  set(QUILLET_SURFACE_${variable} "${QUILLET_SURFACE_DIR}/${name}")
  list(APPEND surface_requests "${kind}=${QUILLET_SURFACE_DIR}/${name}")
  list(APPEND surface_files "${QUILLET_SURFACE_DIR}/${name}")
endforeach()
add_custom_command(OUTPUT ${surface_files}
  COMMAND "${CMAKE_COMMAND}" -E make_directory "${QUILLET_SURFACE_DIR}"
  COMMAND "${generator}" ${surface_requests}
  DEPENDS "${generator}"
  COMMENT "Writing the manual's sections and the completions from the command table"
  VERBATIM)

# The manual's sections are held as goldens too, tests/expected/manual/, so that a changed sentence
# shows in review: the test generated_goldens compares each GENERATED=EXPECTED pair byte for byte.
foreach(section SYNOPSIS OPTIONS ENVIRONMENT EXIT_STATUS)
  string(TOLOWER "${section}" name)
  list(APPEND QUILLET_GENERATED_GOLDENS
       "${QUILLET_SURFACE_MANUAL_${section}}=${PROJECT_SOURCE_DIR}/tests/expected/manual/${name}.man")
endforeach()

set(QUILLET_MAN_PAGE "${PROJECT_BINARY_DIR}/generated/quillet.1")
set(manual_settings
    "-DTEMPLATE=${PROJECT_SOURCE_DIR}/docs/quillet.1" "-DOUTPUT=${QUILLET_MAN_PAGE}"
    "-DSYNOPSIS=${QUILLET_SURFACE_MANUAL_SYNOPSIS}" "-DOPTIONS=${QUILLET_SURFACE_MANUAL_OPTIONS}"
    "-DENVIRONMENT=${QUILLET_SURFACE_MANUAL_ENVIRONMENT}" "-DEXIT_STATUS=${QUILLET_SURFACE_MANUAL_EXIT_STATUS}"
    "-DPROJECT_VERSION=${PROJECT_VERSION}" "-DPROJECT_DESCRIPTION=${PROJECT_DESCRIPTION}"
    "-DQUILLET_RELEASE_DATE=${QUILLET_RELEASE_DATE}")
set(manual_outputs "${QUILLET_MAN_PAGE}")
set(documents "${QUILLET_MAN_PAGE}" ${surface_files})

if(WIN32)
  # Windows has no man: the packages carry the page as HTML. mandoc is Debian's
  # most direct renderer of it: one small program, tbl tables included, a single
  # page with anchors for its sections, and the same bytes from the same page.
  find_program(QUILLET_MANDOC mandoc)
  if(NOT QUILLET_MANDOC)
    message(FATAL_ERROR "The Windows packages carry the manual page as HTML, which mandoc makes "
                        "(Debian package mandoc): install it")
  endif()
  # Nor has it a Markdown viewer: the documents become pages too. pandoc reads
  # GitHub's Markdown as GitHub does, tables included, gives headings GitHub's
  # ids (which the documents' links name) and writes the same bytes each time.
  find_program(QUILLET_PANDOC pandoc)
  if(NOT QUILLET_PANDOC)
    message(FATAL_ERROR "The Windows packages carry their documents as HTML, which pandoc makes "
                        "(Debian package pandoc): install it")
  endif()
  set(QUILLET_PACKAGE_DIR "${PROJECT_BINARY_DIR}/generated/package")
  # The pages the packages carry, as SOURCE=PAGE: the package's own README (the
  # source's is for its developers), the changelog and the guides a Windows user needs.
  set(QUILLET_PACKAGE_DOCUMENTS packaging/README.md=README.html CHANGELOG.md=CHANGELOG.html
                                docs/windows.md=docs/windows.html docs/receivers.md=docs/receivers.html)
  set(QUILLET_PACKAGE_MANUAL "${QUILLET_PACKAGE_DIR}/docs/quillet.1.html")
  # One stylesheet for every page, the manual's too, beside the manual.
  set(stylesheet packaging/quillet.css=docs/quillet.css)
  set(QUILLET_PACKAGE_STYLESHEET "${QUILLET_PACKAGE_DIR}/docs/quillet.css")
  list(APPEND manual_settings "-DMANDOC=${QUILLET_MANDOC}" "-DHTML=${QUILLET_PACKAGE_MANUAL}" -DSTYLE=quillet.css)
  list(APPEND manual_outputs "${QUILLET_PACKAGE_MANUAL}")
  set(QUILLET_PACKAGE_PAGES "")
  set(sources "")
  foreach(entry IN LISTS QUILLET_PACKAGE_DOCUMENTS)
    string(REPLACE "=" ";" entry "${entry}")
    list(GET entry 0 source)
    list(GET entry 1 page)
    list(APPEND sources "${PROJECT_SOURCE_DIR}/${source}")
    list(APPEND QUILLET_PACKAGE_PAGES "${QUILLET_PACKAGE_DIR}/${page}")
  endforeach()
  add_custom_command(OUTPUT ${QUILLET_PACKAGE_PAGES} "${QUILLET_PACKAGE_STYLESHEET}"
    COMMAND "${CMAKE_COMMAND}" "-DSOURCE_DIR=${PROJECT_SOURCE_DIR}" "-DOUTPUT_DIR=${QUILLET_PACKAGE_DIR}"
            "-DMARKDOWN_DIR=${PROJECT_BINARY_DIR}/package-markdown" "-DPANDOC=${QUILLET_PANDOC}"
            "-DDOCUMENTS=${QUILLET_PACKAGE_DOCUMENTS}" "-DCARRIED=docs/quillet.1=docs/quillet.1.html;LICENSE=LICENSE"
            "-DTEMPLATE=${PROJECT_SOURCE_DIR}/packaging/page.html" "-DSTYLESHEET=${stylesheet}"
            -P "${PROJECT_SOURCE_DIR}/cmake/package_documents.cmake"
    DEPENDS ${sources} "${PROJECT_SOURCE_DIR}/packaging/page.html" "${PROJECT_SOURCE_DIR}/packaging/quillet.css"
            "${PROJECT_SOURCE_DIR}/cmake/package_documents.cmake"
    WORKING_DIRECTORY "${PROJECT_SOURCE_DIR}"
    COMMENT "Writing the pages the Windows packages carry"
    VERBATIM)
  list(APPEND documents ${QUILLET_PACKAGE_PAGES} "${QUILLET_PACKAGE_STYLESHEET}" "${QUILLET_PACKAGE_MANUAL}")
endif()

add_custom_command(OUTPUT ${manual_outputs}
  COMMAND "${CMAKE_COMMAND}" ${manual_settings} -P "${PROJECT_SOURCE_DIR}/cmake/manual_page.cmake"
  DEPENDS "${PROJECT_SOURCE_DIR}/docs/quillet.1" "${PROJECT_SOURCE_DIR}/cmake/manual_page.cmake"
          "${QUILLET_SURFACE_MANUAL_SYNOPSIS}"
          "${QUILLET_SURFACE_MANUAL_OPTIONS}" "${QUILLET_SURFACE_MANUAL_ENVIRONMENT}"
          "${QUILLET_SURFACE_MANUAL_EXIT_STATUS}"
  COMMENT "Writing the manual page"
  VERBATIM)
add_custom_target(quillet_documents ALL DEPENDS ${documents})
