# Checks run_guest_test.cmake itself: a right expectation passes, and a wrong
# standard output, a missing newline, unexpected or wrong standard error and a
# wrong exit status each fail with the difference shown.
#   cmake -DSCRIPT=<run_guest_test.cmake> -DWORK=<scratch folder> -P check_guest_test.cmake
cmake_minimum_required(VERSION 3.20)
file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK})
file(WRITE ${WORK}/two_lines "one\ntwo\n")
file(WRITE ${WORK}/one_line "one\n")
file(WRITE ${WORK}/no_newline "one\ntwo")
file(WRITE ${WORK}/warning "careful\n")
file(WRITE ${WORK}/other_warning "other\n")

set(failures)
# check(<case> <want: pass|fail> <regex the report must hold or "">
#       <stdout file> <stderr file or ""> <status> <shell text>): no ";" in the
# shell text, since a command's argument cannot hold one.
function(check what want report out err status text)
  execute_process(COMMAND ${CMAKE_COMMAND} -DNAME=${what} -DSTDOUT=${WORK}/${out} -DSTDERR=${err}
                          -DSTATUS=${status} -DOUT_DIR=${WORK}/out -P ${SCRIPT} -- sh -c "${text}"
                  RESULT_VARIABLE rc OUTPUT_VARIABLE o ERROR_VARIABLE e)
  if(want STREQUAL "pass" AND NOT rc EQUAL 0)
    set(failures "${failures}${what}: failed but should pass:\n${o}${e}\n" PARENT_SCOPE)
  elseif(want STREQUAL "fail" AND rc EQUAL 0)
    set(failures "${failures}${what}: passed but should fail\n" PARENT_SCOPE)
  elseif(want STREQUAL "fail" AND NOT "${o}${e}" MATCHES "${report}")
    set(failures "${failures}${what}: the report does not show '${report}':\n${o}${e}\n" PARENT_SCOPE)
  endif()
endfunction()

set(two "printf 'one\\ntwo\\n'")
set(warn "printf 'careful\\n' >&2")
check(right pass "" two_lines "" "" "${two}")
check(right_with_stderr_and_status pass "" two_lines ${WORK}/warning 3 "${two} && ${warn} && exit 3")
check(wrong_line fail "\n-two\n\\+three\n" two_lines "" "" "printf 'one\\nthree\\n'")
check(missing_line fail "\n-two\n" two_lines "" "" "printf 'one\\n'")
check(extra_line fail "\n\\+two\n" one_line "" "" "${two}")
check(missing_newline fail "No newline" no_newline "" "" "${two}")
check(unexpected_stderr fail "\n\\+careful\n" two_lines "" "" "${two} && ${warn}")
check(wrong_stderr fail "\n-other\n\\+careful\n" two_lines ${WORK}/other_warning "" "${two} && ${warn}")
check(missing_stderr fail "\n-careful\n" two_lines ${WORK}/warning "" "${two}")
check(wrong_status fail "exit status 1, expected 0" two_lines "" "" "${two} && exit 1")
check(status_not_given fail "exit status 0, expected 2" two_lines "" 2 "${two}")
check(killed fail "expected 0" two_lines "" "" "${two} && kill -ABRT $$")
if(failures)
  message(FATAL_ERROR "${failures}")
endif()
