# Runs PROG and compares its output with the file EXPECTED.
execute_process(COMMAND ${PROG} OUTPUT_VARIABLE out RESULT_VARIABLE rc)
file(READ ${EXPECTED} want)
if(NOT rc EQUAL 0 OR NOT out STREQUAL want)
  message(FATAL_ERROR "transcript differs (exit ${rc}):\n${out}\nexpected:\n${want}")
endif()
