# The format check fails on a tree whose files differ from .clang-format and names each of them,
# and names no file that already reads as it lays out (format_fixture/).
cmake_minimum_required(VERSION 3.25)
if(NOT DEFINED CLANG_FORMAT)
  message(FATAL_ERROR "check_format_test: pass -DCLANG_FORMAT=<clang-format>")
endif()
set(fixture "${CMAKE_CURRENT_LIST_DIR}/format_fixture")
# A copy in the working folder, beside the tree's own .clang-format, which decides its layout.
set(root "${CMAKE_CURRENT_BINARY_DIR}/format_check_fixture")
file(REMOVE_RECURSE "${root}")
file(COPY "${CMAKE_CURRENT_LIST_DIR}/../../.clang-format" DESTINATION "${root}")
file(COPY "${fixture}/" DESTINATION "${root}")
execute_process(
  COMMAND ${CMAKE_COMMAND} -DROOT=${root} -DCLANG_FORMAT=${CLANG_FORMAT}
          -P ${CMAKE_CURRENT_LIST_DIR}/../check_format.cmake
  RESULT_VARIABLE result OUTPUT_VARIABLE out ERROR_VARIABLE err)
file(REMOVE_RECURSE "${root}")
set(all "${out}${err}")
if(result EQUAL 0)
  message(FATAL_ERROR "the check passed a tree with files that differ:\n${all}")
endif()
foreach(line "client/misplaced.cpp" "engine/unsorted.h"
        "check_format: 2 file(s) differ from .clang-format")
  string(FIND "${all}" "${line}" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "missing from the check's report: ${line}\nreport:\n${all}")
  endif()
endforeach()
string(FIND "${all}" "kept.cpp" at)
if(NOT at EQUAL -1)
  message(FATAL_ERROR "the check named a file that reads as laid out:\n${all}")
endif()
