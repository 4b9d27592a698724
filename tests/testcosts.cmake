# Read by ctest once the test programs have listed their tests: the longest tests' costs
# (longtests.cmake). A build folder's own timings take over for the other tests after its first run;
# a fresh one has none and would start these in the order of their programs, the longest among the last.
include(${CMAKE_CURRENT_LIST_DIR}/longtests.cmake)
set(costs ${QV_LONG_TESTS_COSTS})
# A name that a build leaves out (the window tests in a build without Qt) sets nothing.
while(costs)
  list(POP_FRONT costs name cost)
  set_tests_properties(${name} PROPERTIES COST ${cost})
endwhile()
