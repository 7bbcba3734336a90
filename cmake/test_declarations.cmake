# CTest tests, each declared once with all it needs: what it runs, its environment, its time-out for
# each build kind, its labels, its skip code and the builds it runs on.
#
# A time-out is only a backstop: a hang is caught sooner by what hangs (the black-box harness bounds
# each command it runs and stops a module at its first hang). So each figure must never fail a
# correct program, on a 2-core machine kept busy included. QUILLET_TIMEOUT_SCALE, in the environment
# when the tree is configured, multiplies every figure (2, or 1.5: two decimal places at most); the
# tests get it too, for their own bounds.

set(QUILLET_TIMEOUT_SCALE "$ENV{QUILLET_TIMEOUT_SCALE}")
if(QUILLET_TIMEOUT_SCALE STREQUAL "")
  set(QUILLET_TIMEOUT_SCALE 1)
endif()
if(NOT QUILLET_TIMEOUT_SCALE MATCHES "^[0-9]+(\\.[0-9][0-9]?)?$" OR QUILLET_TIMEOUT_SCALE MATCHES "^0+(\\.0+)?$")
  message(FATAL_ERROR "QUILLET_TIMEOUT_SCALE is \"${QUILLET_TIMEOUT_SCALE}\": give a positive number such as 2 or 1.5")
endif()
# In hundredths, since CMake's arithmetic has integers only.
string(REGEX MATCH "^[0-9]+" whole "${QUILLET_TIMEOUT_SCALE}")
string(REGEX MATCH "[0-9]*$" fraction "${QUILLET_TIMEOUT_SCALE}")
if(fraction STREQUAL whole)
  set(fraction "")
endif()
string(SUBSTRING "${fraction}00" 0 2 hundredths)
math(EXPR QUILLET_TIMEOUT_PERCENT "${whole} * 100 + ${hundredths}")

# The kinds of build, in the order a TIMEOUT gives their figures, and which one this is: the Windows
# build under Wine, a build with sanitizers (g++'s or clang's), or a plain native one.
set(QUILLET_BUILD_KINDS native sanitize wine)
if(CMAKE_CROSSCOMPILING_EMULATOR)
  set(QUILLET_BUILD_KIND wine)
elseif(QUILLET_SANITIZE)
  set(QUILLET_BUILD_KIND sanitize)
else()
  set(QUILLET_BUILD_KIND native)
endif()
# The figures of a test declared without a TIMEOUT.
set(QUILLET_DEFAULT_TIMEOUT 120 300 600)
# The labels tools/mutate orders its runs by (tools/mutate/build.py): unit first, slow last, long left
# out unless asked for (the presets leave it out too); windows for the tests only the Windows build has.
set(QUILLET_TEST_LABELS unit slow long windows)

# quillet_add_test(NAME name COMMAND command...
#                  [ENVIRONMENT NAME=value...] [TIMEOUT native sanitize wine] [LABELS label...]
#                  [SKIP_RETURN_CODE code] [BUILDS kind...] [RUN_SERIAL])
#
# Registers the test on the builds of the kinds BUILDS names (all when it names none), with the
# time-out in seconds of this build's kind, scaled by QUILLET_TIMEOUT_SCALE; RUN_SERIAL for a test
# that no other may run beside. A label, build kind,
# time-out or variable that is none, a word before the first keyword, or a word of the command in
# capitals and underscores only (a misspelt keyword: no command of the suite takes such a word)
# stops configure with the test's name.
function(quillet_add_test)
  cmake_parse_arguments(PARSE_ARGV 0 arg "RUN_SERIAL" "NAME;SKIP_RETURN_CODE" "COMMAND;ENVIRONMENT;TIMEOUT;LABELS;BUILDS")
  set(where "quillet_add_test(${arg_NAME})")
  list(JOIN QUILLET_BUILD_KINDS " " kinds)
  list(JOIN QUILLET_TEST_LABELS " " labels)
  if(NOT arg_NAME OR NOT arg_COMMAND)
    message(FATAL_ERROR "${where}: a test needs a NAME and a COMMAND")
  endif()
  if(arg_UNPARSED_ARGUMENTS)
    list(JOIN arg_UNPARSED_ARGUMENTS " " words)
    message(FATAL_ERROR "${where}: \"${words}\" is no part of a declaration")
  endif()
  foreach(word IN LISTS arg_COMMAND)
    if(word MATCHES "^[A-Z][A-Z_]+$")
      message(FATAL_ERROR "${where}: \"${word}\" in its COMMAND reads as a misspelt keyword")
    endif()
  endforeach()
  if(arg_KEYWORDS_MISSING_VALUES)
    message(FATAL_ERROR "${where}: ${arg_KEYWORDS_MISSING_VALUES} with nothing after it")
  endif()
  if(NOT DEFINED arg_TIMEOUT)
    set(arg_TIMEOUT ${QUILLET_DEFAULT_TIMEOUT})
  endif()
  if(NOT arg_TIMEOUT MATCHES "^[1-9][0-9]*;[1-9][0-9]*;[1-9][0-9]*$")
    list(JOIN arg_TIMEOUT " " figures)
    message(FATAL_ERROR "${where}: TIMEOUT takes three whole seconds, for ${kinds}; it has \"${figures}\"")
  endif()
  foreach(variable IN LISTS arg_ENVIRONMENT)
    if(NOT variable MATCHES "^[A-Za-z_][A-Za-z0-9_]*=")
      message(FATAL_ERROR "${where}: \"${variable}\" in its ENVIRONMENT is no NAME=value")
    endif()
  endforeach()
  foreach(label IN LISTS arg_LABELS)
    if(NOT label IN_LIST QUILLET_TEST_LABELS)
      message(FATAL_ERROR "${where}: no label is called \"${label}\" (there are ${labels})")
    endif()
  endforeach()
  foreach(kind IN LISTS arg_BUILDS)
    if(NOT kind IN_LIST QUILLET_BUILD_KINDS)
      message(FATAL_ERROR "${where}: no build is of the kind \"${kind}\" (there are ${kinds})")
    endif()
  endforeach()
  if(DEFINED arg_BUILDS AND NOT QUILLET_BUILD_KIND IN_LIST arg_BUILDS)
    return()
  endif()

  # add_test through a script of bracket arguments: the command's empty arguments are kept (an
  # unquoted list would drop them), and so are its generator expressions.
  set(command "")
  foreach(argument IN LISTS arg_COMMAND)
    string(APPEND command " [==[${argument}]==]")
  endforeach()
  cmake_language(EVAL CODE "add_test(NAME [==[${arg_NAME}]==] COMMAND${command})")

  list(FIND QUILLET_BUILD_KINDS ${QUILLET_BUILD_KIND} column)
  list(GET arg_TIMEOUT ${column} seconds)
  math(EXPR seconds "(${seconds} * ${QUILLET_TIMEOUT_PERCENT} + 99) / 100")
  list(APPEND arg_ENVIRONMENT "QUILLET_TIMEOUT_SCALE=${QUILLET_TIMEOUT_SCALE}")
  set_tests_properties(${arg_NAME} PROPERTIES TIMEOUT ${seconds} ENVIRONMENT "${arg_ENVIRONMENT}")
  if(arg_LABELS)
    set_tests_properties(${arg_NAME} PROPERTIES LABELS "${arg_LABELS}")
  endif()
  if(arg_RUN_SERIAL)
    set_tests_properties(${arg_NAME} PROPERTIES RUN_SERIAL ON)
  endif()
  if(DEFINED arg_SKIP_RETURN_CODE)
    set_tests_properties(${arg_NAME} PROPERTIES SKIP_RETURN_CODE ${arg_SKIP_RETURN_CODE})
  endif()
endfunction()
