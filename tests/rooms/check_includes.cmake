# The rooms' arrows point one way: cli uses farm and media, farm uses media;
# the render path (core numeric noise sampling render) knows no host; only cli
# declares the command line's namespace.
# Fails, naming each file and line, when a source of media/ includes farm/ or
# cli/, a source of farm/ includes cli/, a room's library links one it may
# not use, a source of the render path includes a host's folder, or a source
# outside cli/ (and cli's own tests) opens namespace qb::cli, or a source of
# media/ holds a string literal that begins with "--" (a flag: media names
# the setting, cli writes its flag).
#   cmake -DQB_SOURCE_DIR=<the project's folder> -P check_includes.cmake
if(NOT QB_SOURCE_DIR)
  message(FATAL_ERROR "check_includes.cmake needs -DQB_SOURCE_DIR=<the project's folder>")
endif()

set(qb_forbidden_media "farm|cli")
set(qb_forbidden_farm "cli")
set(qb_forbidden_media_libs "qb_farm|qb_cli_lib")
set(qb_forbidden_farm_libs "qb_cli_lib")
set(qb_render_path core numeric noise sampling render)
set(qb_forbidden_render_path "hostapi|host|standin|ofxapi|ofx|ofxstandin")

set(qb_breaches "")

# Lines of `source` (relative to QB_SOURCE_DIR) matching `regex`, each added
# to qb_breaches with the file's name.
function(qb_find_breaches source regex)
  file(STRINGS ${QB_SOURCE_DIR}/${source} lines REGEX "${regex}")
  foreach(line ${lines})
    string(STRIP "${line}" line)
    list(APPEND qb_breaches "${source}: ${line}")
  endforeach()
  set(qb_breaches "${qb_breaches}" PARENT_SCOPE)
endfunction()

function(qb_room_sources room out)
  file(GLOB_RECURSE sources RELATIVE ${QB_SOURCE_DIR} ${QB_SOURCE_DIR}/${room}/*.h
       ${QB_SOURCE_DIR}/${room}/*.cpp ${QB_SOURCE_DIR}/${room}/*.inl)
  set(${out} "${sources}" PARENT_SCOPE)
endfunction()

foreach(room media farm)
  qb_room_sources(${room} sources)
  if(NOT sources)
    message(FATAL_ERROR "no sources under ${QB_SOURCE_DIR}/${room}")
  endif()
  foreach(source ${sources})
    qb_find_breaches(${source} "^[ \t]*#[ \t]*include[ \t]*[\"<](${qb_forbidden_${room}})/")
  endforeach()
  qb_find_breaches(${room}/CMakeLists.txt "(^|[ \t(])(${qb_forbidden_${room}_libs})([ \t)]|$)")
endforeach()

foreach(room ${qb_render_path})
  qb_room_sources(${room} sources)
  foreach(source ${sources})
    qb_find_breaches(${source} "^[ \t]*#[ \t]*include[ \t]*[\"<](${qb_forbidden_render_path})/")
  endforeach()
endforeach()

# Every folder of sources but cli/ and its tests; build trees are no sources.
file(GLOB folders RELATIVE ${QB_SOURCE_DIR} ${QB_SOURCE_DIR}/*)
foreach(folder ${folders})
  if(NOT IS_DIRECTORY ${QB_SOURCE_DIR}/${folder} OR folder MATCHES "^(cli|build.*|\\..*)$")
    continue()
  endif()
  qb_room_sources(${folder} sources)
  foreach(source ${sources})
    if(source MATCHES "^tests/cli/")
      continue()
    endif()
    qb_find_breaches(${source} "namespace[ \t]+qb::cli([^A-Za-z0-9_]|$)")
  endforeach()
endforeach()

# A command line's flags are named in one room's words only where they
# belong: no string literal of media/ begins with "--" (the command line
# writes the flag of the setting media names), and in farm/ only
# farm/job_words.* does, which writes the job script and every other command
# the farm runs, so a flag renamed there is renamed for the farm. Comments
# may name flags: a block comment's line, and what follows "//", are
# excused. An escaped quote inside a message ("give \"--tasks\" ...") is no
# literal of its own.
function(qb_find_flag_literals room except)
  qb_room_sources(${room} sources)
  foreach(source ${sources})
    if(except AND source MATCHES "${except}")
      continue()
    endif()
    file(STRINGS ${QB_SOURCE_DIR}/${source} lines REGEX "(^|[^\\\\])(\"|R\"\\()--")
    # (a line's ; splits it into pieces; each is judged alone)
    foreach(line ${lines})
      string(STRIP "${line}" line)
      if(line MATCHES "^(/\\*|\\*)")
        continue()
      endif()
      string(FIND "${line}" "//" comment_at)
      set(code "${line}")
      if(NOT comment_at EQUAL -1)
        string(SUBSTRING "${line}" 0 ${comment_at} code)
      endif()
      if(code MATCHES "(^|[^\\\\])(\"|R\"\\()--")
        list(APPEND qb_breaches "${source}: ${line}")
      endif()
    endforeach()
  endforeach()
  set(qb_breaches "${qb_breaches}" PARENT_SCOPE)
endfunction()

qb_find_flag_literals(media "")
qb_find_flag_literals(farm "^farm/job_words\\.(h|cpp)$")

if(qb_breaches)
  list(JOIN qb_breaches "\n  " text)
  message(FATAL_ERROR "a room uses one it may not (media: none; farm: media only; "
                      "core numeric noise sampling render: no host; qb::cli: cli only; "
                      "flags in media's string literals: none, in farm's: farm/job_words only):\n"
                      "  ${text}")
endif()
message(STATUS "every room includes only the rooms below it")
