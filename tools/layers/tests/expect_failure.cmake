# Runs the layer check on a tree that breaks the table and passes only if the check
# fails and names every expected file and line.
#   cmake -DCHECK=<program> -DTABLE=<table> -DROOT=<tree> -DEXPECT=<text|text...> -P expect_failure.cmake
execute_process(COMMAND ${CHECK} ${TABLE} ${ROOT}
  RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
message("${output}")
if(result EQUAL 0)
  message(FATAL_ERROR "the layer check passed a tree that breaks its table")
endif()
string(REPLACE "|" ";" expected_texts "${EXPECT}")
foreach(expected IN LISTS expected_texts)
  string(FIND "${output}" "${expected}" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "the layer check did not report: ${expected}")
  endif()
endforeach()
