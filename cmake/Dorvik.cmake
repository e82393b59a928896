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
#                  [ENVIRONMENT <VAR=value...>] [TIMEOUT <seconds>])
# Builds a GoogleTest executable into build/tests and registers each of its tests
# with CTest. QT marks tests that create widgets: they run on the offscreen platform.
function(dorvik_add_gtest name)
  if(NOT DORVIK_BUILD_TESTS)
    return()
  endif()
  cmake_parse_arguments(T "QT" "TIMEOUT" "SOURCES;LIBS;LABELS;ENVIRONMENT" ${ARGN})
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
  # The environment travels as a launcher: test properties that hold lists are
  # flattened by the discovery script, a launcher's arguments are not.
  set_target_properties(${name} PROPERTIES CROSSCOMPILING_EMULATOR "/usr/bin/env;${env}")
  gtest_discover_tests(${name}
    DISCOVERY_MODE PRE_TEST
    DISCOVERY_TIMEOUT 60
    PROPERTIES TIMEOUT ${T_TIMEOUT} LABELS "${label}")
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
