# CTest time-outs by build kind, scaled for a slow machine.
#
# A time-out here is only a backstop: a hang is caught sooner by what hangs (the
# black-box harness bounds each command it runs and stops a module at its first
# hang). So each figure must never fail a correct program, on a 2-core machine
# kept busy included. QUILLET_TIMEOUT_SCALE, in the environment when the tree is
# configured, multiplies every figure (2, or 1.5: two decimal places at most);
# the tests get it too, for their own bounds.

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

# The table's column for this build: native, sanitizers (g++'s or clang's), Wine.
if(CMAKE_CROSSCOMPILING_EMULATOR)
  set(QUILLET_TIMEOUT_COLUMN 3)
elseif(QUILLET_SANITIZE)
  set(QUILLET_TIMEOUT_COLUMN 2)
else()
  set(QUILLET_TIMEOUT_COLUMN 1)
endif()

# Gives each test of the calling directory its time-out from a table of rows
# "NAME NATIVE SANITIZE WINE" (seconds); the row named default holds for the others.
function(quillet_test_timeouts)
  set(rows ${ARGN})
  while(rows)
    list(SUBLIST rows 0 4 row)
    list(REMOVE_AT rows 0 1 2 3)
    list(GET row 0 test)
    list(GET row ${QUILLET_TIMEOUT_COLUMN} seconds_of_${test})
  endwhile()
  if(NOT DEFINED seconds_of_default)
    message(FATAL_ERROR "quillet_test_timeouts: the table needs a row named default")
  endif()
  get_property(tests DIRECTORY PROPERTY TESTS)
  foreach(test IN LISTS tests)
    if(DEFINED seconds_of_${test})
      set(seconds ${seconds_of_${test}})
    else()
      set(seconds ${seconds_of_default})
    endif()
    math(EXPR seconds "(${seconds} * ${QUILLET_TIMEOUT_PERCENT} + 99) / 100")
    set_tests_properties(${test} PROPERTIES TIMEOUT ${seconds})
    set_property(TEST ${test} APPEND PROPERTY ENVIRONMENT "QUILLET_TIMEOUT_SCALE=${QUILLET_TIMEOUT_SCALE}")
  endforeach()
endfunction()
