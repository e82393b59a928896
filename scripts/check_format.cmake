# The format check: every C and C++ file of the tree reads as .clang-format lays it out, so that a
# change shows only what it changes. The clang-format of scripts/install-deps is the one that
# decides (versions differ in their layouts); run `scripts/format` to lay a tree out.
# Usage: cmake -DROOT=<source tree> -DCLANG_FORMAT=<clang-format> -P check_format.cmake
# Prints the files that differ and fails when there is any.
cmake_minimum_required(VERSION 3.25)

if(NOT DEFINED ROOT OR NOT DEFINED CLANG_FORMAT)
  message(FATAL_ERROR "check_format: pass -DROOT=<source tree> -DCLANG_FORMAT=<clang-format>")
endif()
if(NOT EXISTS "${CLANG_FORMAT}")
  message(FATAL_ERROR "check_format: no clang-format (${CLANG_FORMAT}): run scripts/install-deps")
endif()

include("${CMAKE_CURRENT_LIST_DIR}/format_files.cmake")
dorvik_format_files("${ROOT}" files)
if(NOT files)
  message(FATAL_ERROR "check_format: no source file under ${ROOT}")
endif()

execute_process(COMMAND "${CLANG_FORMAT}" --style=file --dry-run ${files}
                WORKING_DIRECTORY "${ROOT}"
                RESULT_VARIABLE result OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "check_format: clang-format failed (${result}):\n${err}")
endif()

# --dry-run names a file once for each place it would change: name each file once.
string(REGEX MATCHALL "[^\n]+: warning: code should be clang-formatted" warnings "${err}")
set(differ)
foreach(warning IN LISTS warnings)
  string(REGEX REPLACE ":[0-9]+:[0-9]+: warning: code should be clang-formatted$" "" file
                       "${warning}")
  file(RELATIVE_PATH file "${ROOT}" "${file}")
  list(APPEND differ "${file}")
endforeach()
list(REMOVE_DUPLICATES differ)
list(LENGTH differ count)
if(count GREATER 0)
  list(JOIN differ "\n" names)
  message(FATAL_ERROR "${names}\ncheck_format: ${count} file(s) differ from .clang-format: "
                      "run scripts/format")
endif()
