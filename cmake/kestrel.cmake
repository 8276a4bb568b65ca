# One library per folder: every *.cpp that is not a test, fuzz target,
# benchmark or tool main belongs to it. Tests (*_test.cpp) of the folder form
# one GoogleTest program; *_fuzz.cpp are libFuzzer targets; *_bench.cpp are
# Google Benchmark programs. TEST_MAIN names a file of the folder holding
# the tests' own main() (in place of GoogleTest's), for tests that need a
# set-up before any test runs.
function(kestrel_folder_library name)
  cmake_parse_arguments(ARG "" "TEST_MAIN" "DEPS;TEST_DEPS;BENCH_DEPS" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  list(FILTER sources EXCLUDE REGEX "(_test|_fuzz|_bench|_main)\\.cpp$")
  if(sources)
    add_library(${name} STATIC ${sources})
  else()
    add_library(${name} INTERFACE)
  endif()
  get_target_property(kind ${name} TYPE)
  if(kind STREQUAL "INTERFACE_LIBRARY")
    target_include_directories(${name} INTERFACE ${CMAKE_SOURCE_DIR})
    target_link_libraries(${name} INTERFACE ${ARG_DEPS})
  else()
    target_include_directories(${name} PUBLIC ${CMAKE_SOURCE_DIR})
    target_link_libraries(${name} PUBLIC ${ARG_DEPS})
  endif()

  file(GLOB tests CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*_test.cpp)
  if(tests)
    if(ARG_TEST_MAIN)
      add_executable(${name}_tests ${tests} ${CMAKE_CURRENT_SOURCE_DIR}/${ARG_TEST_MAIN})
      target_link_libraries(${name}_tests PRIVATE ${name} kestrel_testing ${ARG_TEST_DEPS} GTest::gtest)
    else()
      add_executable(${name}_tests ${tests})
      target_link_libraries(${name}_tests PRIVATE ${name} kestrel_testing ${ARG_TEST_DEPS} GTest::gtest GTest::gtest_main)
    endif()
    # The programs' texts are checked in Japanese, whatever the locale of
    # the one who runs the tests (the tests of English set their own).
    gtest_discover_tests(${name}_tests DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60
      WORKING_DIRECTORY ${CMAKE_BINARY_DIR} PROPERTIES ENVIRONMENT "LC_ALL=C.UTF-8")
  endif()

  if(KESTREL_FUZZ)
    file(GLOB fuzzers CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*_fuzz.cpp)
    foreach(fuzzer ${fuzzers})
      get_filename_component(fname ${fuzzer} NAME_WE)
      add_executable(${fname} ${fuzzer})
      target_compile_options(${fname} PRIVATE -fsanitize=fuzzer)
      target_link_options(${fname} PRIVATE -fsanitize=fuzzer)
      target_link_libraries(${fname} PRIVATE ${name} kestrel_testing)
    endforeach()
  endif()

  if(KESTREL_BENCH AND benchmark_FOUND)
    file(GLOB benches CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*_bench.cpp)
    foreach(bench ${benches})
      get_filename_component(bname ${bench} NAME_WE)
      add_executable(${bname} ${bench})
      target_link_libraries(${bname} PRIVATE ${name} kestrel_testing ${ARG_BENCH_DEPS} benchmark::benchmark)
    endforeach()
  endif()
endfunction()
