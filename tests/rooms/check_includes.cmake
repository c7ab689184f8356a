# The rooms' arrows point one way: cli uses farm and media, farm uses media.
# Fails, naming each file and line, when a source of media/ includes farm/ or
# cli/, or a source of farm/ includes cli/, or a room's library links one it
# may not use.
#   cmake -DQB_SOURCE_DIR=<the project's folder> -P check_includes.cmake
if(NOT QB_SOURCE_DIR)
  message(FATAL_ERROR "check_includes.cmake needs -DQB_SOURCE_DIR=<the project's folder>")
endif()

set(qb_forbidden_media "farm|cli")
set(qb_forbidden_farm "cli")
set(qb_forbidden_media_libs "qb_farm|qb_cli_lib")
set(qb_forbidden_farm_libs "qb_cli_lib")

set(qb_breaches "")
foreach(room media farm)
  set(forbidden ${qb_forbidden_${room}})
  file(GLOB_RECURSE sources RELATIVE ${QB_SOURCE_DIR} ${QB_SOURCE_DIR}/${room}/*.h
       ${QB_SOURCE_DIR}/${room}/*.cpp ${QB_SOURCE_DIR}/${room}/*.inl)
  if(NOT sources)
    message(FATAL_ERROR "no sources under ${QB_SOURCE_DIR}/${room}")
  endif()
  foreach(source ${sources})
    file(STRINGS ${QB_SOURCE_DIR}/${source} lines
         REGEX "^[ \t]*#[ \t]*include[ \t]*[\"<](${forbidden})/")
    foreach(line ${lines})
      string(STRIP "${line}" line)
      list(APPEND qb_breaches "${source}: ${line}")
    endforeach()
  endforeach()
  file(STRINGS ${QB_SOURCE_DIR}/${room}/CMakeLists.txt links
       REGEX "(^|[ \t(])(${qb_forbidden_${room}_libs})([ \t)]|$)")
  foreach(line ${links})
    string(STRIP "${line}" line)
    list(APPEND qb_breaches "${room}/CMakeLists.txt: ${line}")
  endforeach()
endforeach()

if(qb_breaches)
  list(JOIN qb_breaches "\n  " text)
  message(FATAL_ERROR "a room uses one it may not (media: none; farm: media only):\n  ${text}")
endif()
message(STATUS "media and farm include nothing of the rooms above them")
