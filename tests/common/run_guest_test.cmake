# One guest test (add_guest_test): runs the command after "--" and compares what
# it printed with what it should print, exactly: standard output, standard error
# and the exit status. On a difference it fails with a diff of each output that
# differs, and leaves what the command printed in OUT_DIR/NAME.stdout and
# NAME.stderr (copy them over the expected files once they are right).
#
#   cmake -DNAME=<test> -DSTDOUT=<file> -DSTDERR=<file> -DSTATUS=<n> -DOUT_DIR=<dir>
#         -P run_guest_test.cmake -- <command> [args...]
#
# STDERR empty: nothing may be printed on standard error.
cmake_minimum_required(VERSION 3.20)
set(cmd)
set(after_dashes FALSE)
math(EXPR last "${CMAKE_ARGC} - 1")
foreach(i RANGE ${last})
  if(after_dashes)
    list(APPEND cmd "${CMAKE_ARGV${i}}")
  elseif(CMAKE_ARGV${i} STREQUAL "--")
    set(after_dashes TRUE)
  endif()
endforeach()
if(NOT cmd OR NOT DEFINED NAME OR NOT DEFINED STDOUT OR NOT DEFINED OUT_DIR)
  message(FATAL_ERROR "usage: cmake -DNAME=.. -DSTDOUT=.. [-DSTDERR=..] [-DSTATUS=..] -DOUT_DIR=.. "
                      "-P run_guest_test.cmake -- command [args...]")
endif()
if(NOT DEFINED STATUS OR STATUS STREQUAL "")
  set(STATUS 0)
endif()

execute_process(COMMAND ${cmd} OUTPUT_VARIABLE out ERROR_VARIABLE err RESULT_VARIABLE rc)
file(READ ${STDOUT} want_out)
set(want_err "")
if(STDERR)
  file(READ ${STDERR} want_err)
endif()

file(MAKE_DIRECTORY ${OUT_DIR})
set(out_file ${OUT_DIR}/${NAME}.stdout)
set(err_file ${OUT_DIR}/${NAME}.stderr)
file(WRITE ${out_file} "${out}")
file(WRITE ${err_file} "${err}")

set(problems)
# A diff of the expected file against what came out, as one block of text.
function(show_diff what want_file got_file)
  if(NOT EXISTS ${want_file})
    set(want_file /dev/null)
  endif()
  execute_process(COMMAND diff -u --label "${what} expected (${want_file})" --label "${what} printed (${got_file})"
                          ${want_file} ${got_file} OUTPUT_VARIABLE d)
  set(problems "${problems}${d}" PARENT_SCOPE)
endfunction()

if(NOT rc STREQUAL "${STATUS}")
  string(JOIN " " shown ${cmd})
  set(problems "${problems}exit status ${rc}, expected ${STATUS}, from: ${shown}\n")
endif()
if(NOT out STREQUAL want_out)
  show_diff(stdout ${STDOUT} ${out_file})
endif()
if(NOT err STREQUAL want_err)
  if(STDERR)
    show_diff(stderr ${STDERR} ${err_file})
  else()
    show_diff(stderr /dev/null ${err_file})
  endif()
endif()
if(problems)
  # The diffs as they are (a fatal error's text would come indented), then the verdict.
  message("${problems}")
  message(FATAL_ERROR "${NAME}: not what it should print")
endif()
