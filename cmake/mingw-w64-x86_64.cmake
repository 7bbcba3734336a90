# Cross-compiles for 64-bit Windows with MinGW-w64 (Debian package mingw-w64).
# Tests run through Wine when it is installed.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(QUILLET_MINGW_PREFIX x86_64-w64-mingw32)
# The posix thread model: its libstdc++ has std::mutex, which GoogleTest needs.
# With -static the thread library is linked in, so no extra DLL is imported.
find_program(CMAKE_C_COMPILER NAMES ${QUILLET_MINGW_PREFIX}-gcc-posix ${QUILLET_MINGW_PREFIX}-gcc REQUIRED)
find_program(CMAKE_CXX_COMPILER NAMES ${QUILLET_MINGW_PREFIX}-g++-posix ${QUILLET_MINGW_PREFIX}-g++ REQUIRED)
set(CMAKE_RC_COMPILER ${QUILLET_MINGW_PREFIX}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${QUILLET_MINGW_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

find_program(QUILLET_WINE NAMES wine wine64)
if(QUILLET_WINE)
  # Debian's Wine 8 has no preloader: a program claims the address of Windows' shared user data only
  # once it runs, and about one start in nine thousand its randomised heap had landed there first and
  # it never started (a launch refused, a run with no output). With address randomisation off the
  # heap always begins right after Wine's loader. Where the kernel refuses that (some containers
  # do), Wine runs as it is.
  find_program(QUILLET_SETARCH setarch)
  set(layout_refused 1)
  if(QUILLET_SETARCH)
    execute_process(COMMAND ${QUILLET_SETARCH} --addr-no-randomize true
                    RESULT_VARIABLE layout_refused OUTPUT_QUIET ERROR_QUIET)
  endif()
  if(layout_refused EQUAL 0)
    set(CMAKE_CROSSCOMPILING_EMULATOR ${QUILLET_SETARCH} --addr-no-randomize ${QUILLET_WINE})
  else()
    set(CMAKE_CROSSCOMPILING_EMULATOR ${QUILLET_WINE})
  endif()
endif()
