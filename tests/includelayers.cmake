# Checks that a subsystem includes only the layers it is built on: every file
# under DIR, its rooms' too, includes project headers of the folders
# MAY_INCLUDE names (its own among them) and of no other, so that the engine,
# the sound files and the sample modules never reach the drivers or anything
# above them. An entry with a slash names one header, or a room ending in a
# slash, of a layer not named whole: the engine runner's room may include
# itself and the kernel binding but no driver beside it. Run as:
# cmake -DDIR=<folder> -DMAY_INCLUDE=base,model,engine -P includelayers.cmake
if(NOT DIR OR NOT MAY_INCLUDE)
  message(FATAL_ERROR "DIR and MAY_INCLUDE must be set")
endif()
string(REPLACE "," ";" below "${MAY_INCLUDE}")

include("${CMAKE_CURRENT_LIST_DIR}/projectincludes.cmake")
set(faults "")
read_project_includes("${DIR}" "" "" includes)
list(LENGTH includes includes_read)
foreach(entry IN LISTS includes)
  string(REPLACE "|" ";" entry "${entry}")
  list(GET entry 0 source)
  list(GET entry 1 header)
  list(GET entry 2 layer)
  list(FIND below "${layer}" found)
  foreach(allowed IN LISTS below)
    if(allowed MATCHES "/" AND (header STREQUAL allowed OR (allowed MATCHES "/$" AND header MATCHES "^${allowed}")))
      set(found 0)
    endif()
  endforeach()
  if(found EQUAL -1)
    string(APPEND faults "\n  ${source} includes ${header}")
  endif()
endforeach()

if(faults)
  message(FATAL_ERROR "${DIR} includes a layer above it (it may include ${MAY_INCLUDE}):${faults}")
endif()
if(includes_read EQUAL 0)
  message(FATAL_ERROR "No project include found under ${DIR}: the check read nothing")
endif()
message(STATUS "${includes_read} project includes, all of ${MAY_INCLUDE}")
