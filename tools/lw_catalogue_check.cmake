# Runs lw-catalogue and compares its exit code and its output (stdout then stderr, the
# fixture folder written as <FOLDER>) with the expected file.
string(REPLACE "^" ";" arguments "${ARGUMENTS}")
execute_process(COMMAND ${COMMAND} ${arguments}
  RESULT_VARIABLE code OUTPUT_VARIABLE out ERROR_VARIABLE err)
set(output "${out}${err}")
string(REPLACE "${FOLDER}" "<FOLDER>" output "${output}")
file(READ ${EXPECTED} expected)
if(NOT code STREQUAL EXPECTED_CODE)
  message(FATAL_ERROR "exit code ${code}, expected ${EXPECTED_CODE}; output:\n${output}")
endif()
if(NOT output STREQUAL expected)
  message(FATAL_ERROR "output differs from ${EXPECTED}:\n--- got\n${output}--- expected\n${expected}")
endif()
