# Checks that the engine, its rooms (engine/live) too, includes only the
# layers it is built on: every file under ENGINE_DIR includes project headers
# of base, model and the engine itself only, never of the drivers, the sound
# files or anything above them. Run as:
# cmake -DENGINE_DIR=<folder> -P includelayers.cmake
if(NOT ENGINE_DIR)
  message(FATAL_ERROR "ENGINE_DIR is not set")
endif()
set(below base model engine)

set(faults "")
set(includes_read 0)
file(GLOB_RECURSE sources RELATIVE "${ENGINE_DIR}" "${ENGINE_DIR}/*.h" "${ENGINE_DIR}/*.cpp")
foreach(source IN LISTS sources)
  file(STRINGS "${ENGINE_DIR}/${source}" includes REGEX "^[ \t]*#[ \t]*include[ \t]*\"[a-z_]+/")
  foreach(line IN LISTS includes)
    string(REGEX REPLACE ".*\"(([a-z_]+)/[^\"]*)\".*" "\\1;\\2" parsed "${line}")
    list(GET parsed 0 header)
    list(GET parsed 1 layer)
    math(EXPR includes_read "${includes_read} + 1")
    list(FIND below "${layer}" found)
    if(found EQUAL -1)
      string(APPEND faults "\n  ${source} includes ${header}")
    endif()
  endforeach()
endforeach()

if(faults)
  message(FATAL_ERROR "The engine includes a layer above it (it may include ${below}):${faults}")
endif()
if(includes_read EQUAL 0)
  message(FATAL_ERROR "No project include found under ${ENGINE_DIR}: the check read nothing")
endif()
message(STATUS "${includes_read} project includes, all of ${below}")
