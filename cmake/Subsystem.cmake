# The .cpp files of the folder <name> beside the calling list, and with
# recurse set, of its sub-folders too.
function(quorvel_sources out name recurse)
  if(recurse)
    file(GLOB_RECURSE found CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/${name}/*.cpp)
  else()
    file(GLOB found CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/${name}/*.cpp)
  endif()
  set(${out} ${found} PARENT_SCOPE)
endfunction()

# One library target per subsystem folder: every .cpp in src/<name> belongs to
# it, so adding a file needs no edit here. RECURSE takes in the rooms of a
# subsystem split into sub-folders too (without it, sub-folders such as
# plugin/engine are programs of their own and stay out). A SHARED library (one the program
# loads at run time) exports only what its code marks for export, and must not
# lean on symbols of the program that loads it.
function(quorvel_library name)
  cmake_parse_arguments(ARG "SHARED;RECURSE" "" "DEPENDS" ${ARGN})
  quorvel_sources(sources ${name} ${ARG_RECURSE})
  if(ARG_SHARED)
    add_library(${name} SHARED ${sources})
    target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/src)
    target_link_libraries(${name} PRIVATE ${ARG_DEPENDS})
    set_target_properties(${name} PROPERTIES CXX_VISIBILITY_PRESET hidden VISIBILITY_INLINES_HIDDEN ON)
    if(NOT QV_SANITIZE AND NOT QV_TSAN AND NOT QV_FUZZ)
      target_link_options(${name} PRIVATE -Wl,--no-undefined)
    endif()
  elseif(sources)
    add_library(${name} STATIC ${sources})
    target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR}/src)
    target_link_libraries(${name} PUBLIC ${ARG_DEPENDS})
  else()
    add_library(${name} INTERFACE)
    target_include_directories(${name} INTERFACE ${PROJECT_SOURCE_DIR}/src)
    target_link_libraries(${name} INTERFACE ${ARG_DEPENDS})
  endif()
endfunction()

# One test program per subsystem: tests/<name>/*.cpp against the library
# (LIBRARY names another one for tests that are not a subsystem's own; with
# RECURSE, those of its rooms too, which include the shared fixtures at
# tests/<name> by their plain names).
# Every program but one marked BARE starts as the program does (tests/programstart): the SIMD
# state and the kernel library before its first test.
# SERIAL_TESTS (a gtest filter) runs the tests it names one at a time, alone: tests that play the
# engine on a clocked audio thread must get a core within a period, which a machine busy with other
# tests cannot promise. The others run beside any: each in a process of its own, or with
# QV_TEST_SHARDS, spread over that many processes, each running its share of them in turn.
# COMPUTES marks a program whose tests run the engine's kernels in their own code (inlined from the
# engine's headers): QV_COMPUTING_TEST_OPTIMIZATION, where set, compiles it in place of
# QV_TEST_OPTIMIZATION.
# OWN_PROCESS names those that still need a fresh process (a death test that forks a process
# without the threads and libraries earlier tests left), and the longest tests (QV_LONG_TESTS)
# keep one too, so that ctest can start them first by their cost.
# A program's tests are listed when ctest starts (PRE_TEST), each program asked for its list; on a
# loaded machine a sanitizer build's program took 10 to 12 s to answer, twice CMake's default bound,
# and ctest then ran no test at all: the bound is 120 s.
function(quorvel_tests name)
  cmake_parse_arguments(ARG "RECURSE;BARE;COMPUTES" "LIBRARY;SERIAL_TESTS;OWN_PROCESS" "DEPENDS" ${ARGN})
  if(NOT ARG_LIBRARY)
    set(ARG_LIBRARY ${name})
  endif()
  quorvel_sources(sources ${name} ${ARG_RECURSE})
  if(NOT sources)
    return()
  endif()
  add_executable(test_${name} ${sources})
  if(ARG_COMPUTES AND QV_COMPUTING_TEST_OPTIMIZATION)
    target_compile_options(test_${name} PRIVATE ${QV_COMPUTING_TEST_OPTIMIZATION})
  else()
    target_compile_options(test_${name} PRIVATE ${QV_TEST_OPTIMIZATION})
  endif()
  target_include_directories(test_${name} PRIVATE ${CMAKE_CURRENT_SOURCE_DIR})
  if(ARG_RECURSE)
    target_include_directories(test_${name} PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/${name})
  endif()
  target_link_libraries(test_${name} PRIVATE ${ARG_LIBRARY} ${ARG_DEPENDS} GTest::gmock GTest::gtest_main)
  if(NOT ARG_BARE)
    target_link_libraries(test_${name} PRIVATE programstart devices)
  endif()
  # Labelled by subsystem, so that a build can run some programs' tests (ctest -L).
  set(data "QV_TEST_DATA=${CMAKE_CURRENT_SOURCE_DIR}/${name}/data")
  set(properties ENVIRONMENT ${data} LABELS ${name})
  if(ARG_SERIAL_TESTS)
    gtest_discover_tests(test_${name} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 120 TEST_FILTER "${ARG_SERIAL_TESTS}"
      PROPERTIES ${properties} RUN_SERIAL TRUE)
  endif()
  if(NOT QV_TEST_SHARDS)
    gtest_discover_tests(test_${name} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 120 TEST_FILTER "-${ARG_SERIAL_TESTS}"
      PROPERTIES ${properties})
    return()
  endif()
  list(JOIN QV_LONG_TESTS ":" own)
  if(ARG_OWN_PROCESS)
    string(APPEND own ":${ARG_OWN_PROCESS}")
  endif()
  gtest_discover_tests(test_${name} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 120 TEST_FILTER "${own}-${ARG_SERIAL_TESTS}"
    PROPERTIES ${properties})
  set(beside "-${own}")
  if(ARG_SERIAL_TESTS)
    string(APPEND beside ":${ARG_SERIAL_TESTS}")
  endif()
  foreach(shard RANGE 1 ${QV_TEST_SHARDS})
    math(EXPR index "${shard} - 1")
    add_test(NAME test_${name}/${shard} COMMAND test_${name} --gtest_filter=${beside})
    set_tests_properties(test_${name}/${shard} PROPERTIES LABELS ${name}
      ENVIRONMENT "${data};GTEST_TOTAL_SHARDS=${QV_TEST_SHARDS};GTEST_SHARD_INDEX=${index}")
  endforeach()
endfunction()
