# Runs one guest program through the headless host and compares what it printed
# with the expected text; the host must report nothing on standard error.
#   cmake -DHOST=<test_host> -DEXE=<program.exe> -DEXPECTED=<file> -P run_guest.cmake
execute_process(COMMAND ${HOST} ${EXE} OUTPUT_VARIABLE out ERROR_VARIABLE err RESULT_VARIABLE rc)
file(READ ${EXPECTED} want)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "the host ended with ${rc}\n${err}")
endif()
if(NOT err STREQUAL "")
  message(FATAL_ERROR "unexpected messages:\n${err}")
endif()
if(NOT out STREQUAL want)
  file(WRITE ${EXE}.out "${out}")
  execute_process(COMMAND diff -u ${EXPECTED} ${EXE}.out)
  message(FATAL_ERROR "output differs from ${EXPECTED}")
endif()
