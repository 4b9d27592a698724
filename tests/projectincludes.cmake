# The project includes of the .h and .cpp files under ROOT/FOLDER, read by the
# include checks of the model's rooms and of the subsystems' layers. PREFIX is
# what an include path starts with before the folder it names ("model/" for a
# room, "" for a layer). OUT gets one "source|header|folder" entry an include.
function(read_project_includes ROOT FOLDER PREFIX OUT)
  set(entries "")
  file(GLOB_RECURSE sources RELATIVE "${ROOT}" "${ROOT}/${FOLDER}*.h" "${ROOT}/${FOLDER}*.cpp")
  foreach(source IN LISTS sources)
    file(STRINGS "${ROOT}/${source}" includes REGEX "^[ \t]*#[ \t]*include[ \t]*\"${PREFIX}[a-z_]+/")
    foreach(line IN LISTS includes)
      string(REGEX REPLACE ".*\"(${PREFIX}([a-z_]+)/[^\"]*)\".*" "\\1|\\2" parsed "${line}")
      list(APPEND entries "${source}|${parsed}")
    endforeach()
  endforeach()
  set(${OUT} "${entries}" PARENT_SCOPE)
endfunction()
