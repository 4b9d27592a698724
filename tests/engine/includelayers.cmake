# Checks that the engine, its rooms (engine/live) too, includes only the
# layers it is built on: every file under ENGINE_DIR includes project headers
# of base, model and the engine itself only, never of the drivers, the sound
# files or anything above them. Run as:
# cmake -DENGINE_DIR=<folder> -P includelayers.cmake
if(NOT ENGINE_DIR)
  message(FATAL_ERROR "ENGINE_DIR is not set")
endif()
set(below base model engine)

include("${CMAKE_CURRENT_LIST_DIR}/../projectincludes.cmake")
set(faults "")
read_project_includes("${ENGINE_DIR}" "" "" includes)
list(LENGTH includes includes_read)
foreach(entry IN LISTS includes)
  string(REPLACE "|" ";" entry "${entry}")
  list(GET entry 0 source)
  list(GET entry 1 header)
  list(GET entry 2 layer)
  list(FIND below "${layer}" found)
  if(found EQUAL -1)
    string(APPEND faults "\n  ${source} includes ${header}")
  endif()
endforeach()

if(faults)
  message(FATAL_ERROR "The engine includes a layer above it (it may include ${below}):${faults}")
endif()
if(includes_read EQUAL 0)
  message(FATAL_ERROR "No project include found under ${ENGINE_DIR}: the check read nothing")
endif()
message(STATUS "${includes_read} project includes, all of ${below}")
