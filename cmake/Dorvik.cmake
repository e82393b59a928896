# Helpers shared by every layer's CMakeLists.txt.

# Test sources are mostly macro-expanded test bodies: under the sanitizers, optimising
# them doubles the build's compile time and buys nothing, since the code they exercise
# lives in the libraries, which keep -O1.
function(dorvik_quick_test_compile name)
  if(DORVIK_SANITIZE)
    target_compile_options(${name} PRIVATE -O0)
  endif()
endfunction()

# dorvik_add_gtest(<name> SOURCES <files...> [LIBS <targets...>] [QT] [LABELS <label>]
#                  [ENVIRONMENT <VAR=value...>] [TIMEOUT <seconds>] [SHARDS <n>])
# Builds a GoogleTest executable into build/tests and registers it with CTest as one entry
# (SHARDS: n entries, each running its share of the cases, for long programs that would
# otherwise hold up a parallel run). QT marks tests that create widgets: they run on the
# offscreen platform.
function(dorvik_add_gtest name)
  if(NOT DORVIK_BUILD_TESTS)
    return()
  endif()
  cmake_parse_arguments(T "QT" "TIMEOUT;SHARDS" "SOURCES;LIBS;LABELS;ENVIRONMENT" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gtest GTest::gmock GTest::gtest_main)
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
  dorvik_quick_test_compile(${name})
  set(env ${T_ENVIRONMENT})
  list(APPEND env "DORVIK_TEST_TMP=${CMAKE_BINARY_DIR}/test-tmp")
  if(T_QT)
    list(APPEND env "QT_QPA_PLATFORM=offscreen"
                    "LSAN_OPTIONS=suppressions=${CMAKE_SOURCE_DIR}/cmake/lsan.supp")
  endif()
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 300)
  endif()
  file(RELATIVE_PATH folder ${CMAKE_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR})
  # One label per test (a list would be flattened as the environment is): the
  # first of LABELS when given (e.g. "reliability"), else the folder.
  set(label ${folder})
  if(T_LABELS)
    list(GET T_LABELS 0 label)
  endif()
  # One CTest entry per test program: each program runs all of its cases in one process, which
  # keeps the suite's start-up costs (sanitizer runtimes, Qt) to one per program.
  if(NOT T_SHARDS OR T_SHARDS LESS 2)
    add_test(NAME ${name} COMMAND /usr/bin/env ${env} $<TARGET_FILE:${name}>)
    set_tests_properties(${name} PROPERTIES TIMEOUT ${T_TIMEOUT} LABELS "${label}")
    return()
  endif()
  math(EXPR last "${T_SHARDS} - 1")
  foreach(shard RANGE ${last})
    add_test(NAME ${name}_${shard}
             COMMAND /usr/bin/env ${env} GTEST_TOTAL_SHARDS=${T_SHARDS} GTEST_SHARD_INDEX=${shard}
                     $<TARGET_FILE:${name}>)
    set_tests_properties(${name}_${shard} PROPERTIES TIMEOUT ${T_TIMEOUT} LABELS "${label}")
  endforeach()
endfunction()

# dorvik_add_gtest_run(<entry> PROGRAM <test program> [FILTER <gtest filter>]
#                      [ENVIRONMENT <VAR=value...>] [TIMEOUT <seconds>])
# One more CTest entry for cases of a test program made by dorvik_add_gtest, run in another
# setting (its environment added to the program's usual one).
function(dorvik_add_gtest_run name)
  cmake_parse_arguments(R "" "PROGRAM;FILTER;TIMEOUT" "ENVIRONMENT" ${ARGN})
  if(NOT TARGET ${R_PROGRAM})
    return()
  endif()
  set(env ${R_ENVIRONMENT} "DORVIK_TEST_TMP=${CMAKE_BINARY_DIR}/test-tmp"
          "QT_QPA_PLATFORM=offscreen"
          "LSAN_OPTIONS=suppressions=${CMAKE_SOURCE_DIR}/cmake/lsan.supp")
  if(R_FILTER)
    list(APPEND env "GTEST_FILTER=${R_FILTER}")
  endif()
  if(NOT R_TIMEOUT)
    set(R_TIMEOUT 300)
  endif()
  file(RELATIVE_PATH folder ${CMAKE_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR})
  add_test(NAME ${name} COMMAND /usr/bin/env ${env} $<TARGET_FILE:${R_PROGRAM}>)
  set_tests_properties(${name} PROPERTIES TIMEOUT ${R_TIMEOUT} LABELS "${folder}")
endfunction()

# A test program that runs the real programs: it makes its program folders with dorvik-setup and
# talks to the local server and the central server stand-in it starts, so those are built first
# and their paths compiled in.
function(dorvik_test_uses_servers name)
  if(NOT TARGET ${name})
    return()
  endif()
  add_dependencies(${name} dorvik-setup DorvikDbiLocalServer central_stand_in)
  target_compile_definitions(${name} PRIVATE
    DORVIK_SETUP_PROGRAM="$<TARGET_FILE:dorvik-setup>"
    DORVIK_LOCAL_SERVER_PROGRAM="$<TARGET_FILE:DorvikDbiLocalServer>"
    DORVIK_CENTRAL_STAND_IN="$<TARGET_FILE:central_stand_in>")
endfunction()

# dorvik_add_test_helper(<name> SOURCES <files...> [LIBS <targets...>])
# A small program that tests start as a second process; built beside the tests.
function(dorvik_add_test_helper name)
  if(NOT DORVIK_BUILD_TESTS)
    return()
  endif()
  cmake_parse_arguments(T "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_LIBS})
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
  dorvik_quick_test_compile(${name})
endfunction()

# ---- Fuzzing --------------------------------------------------------------------------------
# A DORVIK_FUZZ build (clang, its own build folder; `make test` makes one) compiles everything
# with libFuzzer's coverage and AddressSanitizer/UndefinedBehaviorSanitizer and builds only what
# the target `dorvik_fuzzers` needs. Each fuzzer is a CTest test (label "reliability") that runs
# cmake/run-fuzzer.sh: 30 seconds from the committed seeds, longer with DORVIK_FUZZ_SECONDS or
# DORVIK_RELIABILITY_LONG=1.
option(DORVIK_FUZZ "Build the libFuzzer targets (needs clang)" OFF)
if(DORVIK_FUZZ)
  if(NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang")
    message(FATAL_ERROR "DORVIK_FUZZ needs clang: -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++")
  endif()
  add_compile_options(-fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=undefined
                      -fno-omit-frame-pointer -O1)
  add_link_options(-fsanitize=address,undefined)
  enable_testing()
  add_custom_target(dorvik_fuzzers)
endif()

# dorvik_add_fuzzer(<name> SOURCES <files...> [LIBS <targets...>] CORPUS <seed folder>)
# A libFuzzer program in build/fuzz, registered as a test that fuzzes from the seed folder (new
# inputs go to a scratch corpus in the build folder; the committed seeds are only read).
function(dorvik_add_fuzzer name)
  if(NOT DORVIK_FUZZ)
    return()
  endif()
  cmake_parse_arguments(F "" "CORPUS" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${F_SOURCES})
  target_link_libraries(${name} PRIVATE ${F_LIBS})
  target_link_options(${name} PRIVATE -fsanitize=fuzzer)
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/fuzz)
  add_dependencies(dorvik_fuzzers ${name})
  add_test(NAME ${name}
           COMMAND ${CMAKE_SOURCE_DIR}/cmake/run-fuzzer.sh $<TARGET_FILE:${name}> ${F_CORPUS}
                   ${CMAKE_BINARY_DIR}/fuzz-work/${name})
  set_tests_properties(${name} PROPERTIES LABELS reliability TIMEOUT 86400)
endfunction()

# _dorvik_links_widgets(<target> <result variable>): whether the target links Qt Widgets, directly
# or through the libraries it links.
function(_dorvik_links_widgets target out)
  set(pending ${target})
  set(seen)
  while(pending)
    list(POP_FRONT pending current)
    if(current IN_LIST seen OR NOT TARGET ${current})
      continue()
    endif()
    list(APPEND seen ${current})
    get_target_property(aliased ${current} ALIASED_TARGET)
    if(current STREQUAL "Qt6::Widgets" OR aliased STREQUAL "Qt6::Widgets")
      set(${out} TRUE PARENT_SCOPE)
      return()
    endif()
    get_target_property(type ${current} TYPE)
    get_target_property(interface ${current} INTERFACE_LINK_LIBRARIES)
    if(interface)
      list(APPEND pending ${interface})
    endif()
    if(NOT type STREQUAL "INTERFACE_LIBRARY")
      get_target_property(direct ${current} LINK_LIBRARIES)
      if(direct)
        list(APPEND pending ${direct})
      endif()
    endif()
  endwhile()
  set(${out} FALSE PARENT_SCOPE)
endfunction()

# ---- The client's precompiled header --------------------------------------------------------
# dorvik_client_precompiled_header(<folders of the source tree...>)
# cmake/client_pch.h is compiled once per flag set and taken (REUSE_FROM) by every target made
# under the folders: the libraries and programs take dorvik_client_pch, and under the sanitizers
# the tests, compiled at -O0 (dorvik_quick_test_compile), take dorvik_client_test_pch, since a
# precompiled header serves only the flags it was made with. Call it once every folder is added.
function(dorvik_client_precompiled_header)
  # The header needs only Qt and the source tree's own headers: linking the data module would make
  # it depend on the targets that take it.
  find_package(Qt6 REQUIRED COMPONENTS Core Gui Widgets)
  foreach(pch dorvik_client_pch dorvik_client_test_pch)
    if(pch STREQUAL "dorvik_client_test_pch" AND NOT (DORVIK_SANITIZE AND DORVIK_BUILD_TESTS))
      continue()
    endif()
    add_library(${pch} OBJECT ${CMAKE_SOURCE_DIR}/cmake/client_pch.cpp)
    target_link_libraries(${pch} PRIVATE Qt6::Core Qt6::Gui Qt6::Widgets)
    target_precompile_headers(${pch} PRIVATE ${CMAKE_SOURCE_DIR}/cmake/client_pch.h)
  endforeach()
  set(test_pch dorvik_client_pch)
  if(TARGET dorvik_client_test_pch)
    dorvik_quick_test_compile(dorvik_client_test_pch)
    set(test_pch dorvik_client_test_pch)
  endif()
  list(TRANSFORM ARGN PREPEND ${CMAKE_SOURCE_DIR}/ OUTPUT_VARIABLE folders)
  while(folders)
    list(POP_FRONT folders folder)
    get_property(subfolders DIRECTORY ${folder} PROPERTY SUBDIRECTORIES)
    list(APPEND folders ${subfolders})
    get_property(targets DIRECTORY ${folder} PROPERTY BUILDSYSTEM_TARGETS)
    foreach(target IN LISTS targets)
      get_target_property(type ${target} TYPE)
      if(NOT type MATCHES "^(STATIC_LIBRARY|OBJECT_LIBRARY|EXECUTABLE)$")
        continue()
      endif()
      _dorvik_links_widgets(${target} widgets)
      if(NOT widgets)
        continue()  # a unit without Qt (line pricing) is built without Qt's headers and flags
      endif()
      get_target_property(options ${target} COMPILE_OPTIONS)
      if(options AND "-O0" IN_LIST options)
        target_precompile_headers(${target} REUSE_FROM ${test_pch})
      else()
        target_precompile_headers(${target} REUSE_FROM dorvik_client_pch)
      endif()
    endforeach()
  endwhile()
endfunction()
