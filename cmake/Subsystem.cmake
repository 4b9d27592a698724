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
# SERIAL runs its tests one at a time, alone: tests that play the engine on a
# clocked audio thread must get a core within a period, which a machine busy
# with other tests cannot promise. SERIAL_TESTS does so for the tests its
# gtest filter names, and leaves the others to run beside any.
function(quorvel_tests name)
  cmake_parse_arguments(ARG "SERIAL;RECURSE;BARE" "LIBRARY;SERIAL_TESTS" "DEPENDS" ${ARGN})
  if(NOT ARG_LIBRARY)
    set(ARG_LIBRARY ${name})
  endif()
  quorvel_sources(sources ${name} ${ARG_RECURSE})
  if(NOT sources)
    return()
  endif()
  add_executable(test_${name} ${sources})
  target_compile_options(test_${name} PRIVATE ${QV_TEST_OPTIMIZATION})
  target_include_directories(test_${name} PRIVATE ${CMAKE_CURRENT_SOURCE_DIR})
  if(ARG_RECURSE)
    target_include_directories(test_${name} PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/${name})
  endif()
  target_link_libraries(test_${name} PRIVATE ${ARG_LIBRARY} ${ARG_DEPENDS} GTest::gmock GTest::gtest_main)
  if(NOT ARG_BARE)
    target_link_libraries(test_${name} PRIVATE programstart devices)
  endif()
  # Labelled by subsystem, so that a build can run some programs' tests (ctest -L).
  set(properties ENVIRONMENT "QV_TEST_DATA=${CMAKE_CURRENT_SOURCE_DIR}/${name}/data" LABELS ${name})
  if(ARG_SERIAL_TESTS)
    gtest_discover_tests(test_${name} DISCOVERY_MODE PRE_TEST TEST_FILTER "-${ARG_SERIAL_TESTS}"
      PROPERTIES ${properties} RUN_SERIAL ${ARG_SERIAL})
    gtest_discover_tests(test_${name} DISCOVERY_MODE PRE_TEST TEST_FILTER "${ARG_SERIAL_TESTS}"
      PROPERTIES ${properties} RUN_SERIAL TRUE)
  else()
    gtest_discover_tests(test_${name} DISCOVERY_MODE PRE_TEST PROPERTIES ${properties} RUN_SERIAL ${ARG_SERIAL})
  endif()
endfunction()
