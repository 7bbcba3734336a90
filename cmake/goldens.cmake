# The target that rewrites the golden texts under tests/expected from this build:
#   cmake --build build --target goldens
# tools/regenerate_goldens.py runs the program as the black-box tests do (their
# environment, Wine for the Windows build) and puts the build's facts back into
# their placeholders. QUILLET_GENERATED_GOLDENS lists golden files the build
# writes itself, as GENERATED=EXPECTED (GENERATED from the build folder, EXPECTED
# under tests/expected or its path there), set before tests/ is read; they are
# copied as they are, so each must be made by the program or by quillet_documents.
add_custom_target(goldens
  COMMAND "${CMAKE_COMMAND}" -E env ${QUILLET_E2E_ENVIRONMENT}
          "${Python3_EXECUTABLE}" -B "${PROJECT_SOURCE_DIR}/tools/regenerate_goldens.py" ${QUILLET_GENERATED_GOLDENS}
  WORKING_DIRECTORY "${PROJECT_BINARY_DIR}"
  COMMENT "Rewriting the golden texts under tests/expected from the built program"
  VERBATIM)
add_dependencies(goldens quillet quillet_documents)

# That the target writes back what the program writes, over a copy of the texts; with Ninja, the build's
# graph also says what the target builds first. Alone, as a caution: it runs the build tool in the build
# folder the other tests read.
quillet_add_test(NAME goldens
  COMMAND "${Python3_EXECUTABLE}" -B "${PROJECT_SOURCE_DIR}/tests/tools/check_goldens_target.py"
          "${CMAKE_COMMAND}" "${PROJECT_BINARY_DIR}" "${CMAKE_MAKE_PROGRAM}" "$<TARGET_FILE_NAME:quillet>"
  RUN_SERIAL)
