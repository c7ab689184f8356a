# The rooms check itself, over a small tree that breaks each of its rules
# once: it must fail and name every breach (a rule whose pattern never matches
# would pass any tree).
#   cmake -DQB_CHECK=<check_includes.cmake> -DQB_WORK=<an empty folder> -P check_breaches.cmake
if(NOT QB_CHECK OR NOT QB_WORK)
  message(FATAL_ERROR "check_breaches.cmake needs -DQB_CHECK=<script> and -DQB_WORK=<folder>")
endif()

file(REMOVE_RECURSE ${QB_WORK})
set(qb_rows
    "media/a.cpp|#include \"farm/chunk.h\""
    "media/b.h|  #include <cli/look.h>"
    "media/CMakeLists.txt|target_link_libraries(qb_media PUBLIC qb_farm)"
    "farm/c.cpp|#include \"cli/main.h\""
    "farm/CMakeLists.txt|target_link_libraries(qb_farm PUBLIC qb_cli_lib)"
    "core/d.h|#include \"hostapi/host_api.h\""
    "numeric/e.h|#include \"ofxapi/ofx_api.h\""
    "render/f.inl|#include \"standin/host.h\""
    "sampling/g.cpp|#include \"ofx/plugin.h\""
    "noise/h.h|# include \"host/effect_flags.h\""
    "ofx/i.cpp|namespace qb::cli {"
    "tests/media/j.cpp|namespace qb::cli {"
    "media/o.cpp|  throw UsageError(\"--codec \" + name)"
    "media/sub/p.h|  say(\"note: a\", \"--fixnan mends it\")")
# A command word in farm/ outside the one file that holds them all.
list(APPEND qb_rows "farm/o.cpp|  RunProgram({\"squeue\", \"--noheader\"}, true)"
     "farm/p.h|constexpr char kPlan[] = R\"(--plan)\"")
foreach(row ${qb_rows})
  string(REPLACE "|" ";" parts "${row}")
  list(GET parts 0 file)
  list(GET parts 1 line)
  file(WRITE ${QB_WORK}/${file} "${line}\n")
endforeach()
# What may stay: a cli source and its tests in its namespace, a namespace
# whose name only begins like cli's, the render path including its own.
file(WRITE ${QB_WORK}/cli/k.cpp "namespace qb::cli {\n")
file(WRITE ${QB_WORK}/tests/cli/l.cpp "namespace qb::cli {\n")
file(WRITE ${QB_WORK}/tests/media/m.h "namespace qb::cli_test {\n")
file(WRITE ${QB_WORK}/render/n.cpp "#include \"render/frame_chunks.h\"\n")
# Flags named in media's comments, and a literal with "--" inside it.
file(WRITE ${QB_WORK}/media/q.cpp
     "// \"--codec\" is cli's\nf(x);  // the \"--depth\" flag\n/* \"--subimage\"\n * \"--max-pixels\" */\n"
     "g(\"a -- b\");\n")

# What may stay in farm/: the command words in their own file, and a flag
# named inside a message.
set(qb_farm_allowed farm/job_words.cpp farm/q.cpp)
file(WRITE ${QB_WORK}/farm/job_words.cpp "Words w{\"sbatch\", \"--parsable\"}\n")
file(WRITE ${QB_WORK}/farm/q.cpp "ThrowUsage(\"give \\\"--tasks\\\" a number\")\n")

execute_process(COMMAND ${CMAKE_COMMAND} -DQB_SOURCE_DIR=${QB_WORK} -P ${QB_CHECK}
                RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE out)
if(rc EQUAL 0)
  message(FATAL_ERROR "the rooms check passed a tree that breaks it:\n${out}")
endif()
set(missed "")
foreach(row ${qb_rows})
  string(REPLACE "|" ";" parts "${row}")
  list(GET parts 0 file)
  string(FIND "${out}" "${file}: " at)
  if(at EQUAL -1)
    list(APPEND missed ${file})
  endif()
endforeach()
foreach(file cli/k.cpp tests/cli/l.cpp tests/media/m.h render/n.cpp media/q.cpp)
  string(FIND "${out}" "${file}" at)
  if(NOT at EQUAL -1)
    list(APPEND missed "${file} (named, but it breaks nothing)")
  endif()
endforeach()
foreach(file ${qb_farm_allowed})
  string(FIND "${out}" "${file}" at)
  if(NOT at EQUAL -1)
    list(APPEND missed "${file} (named, but it breaks nothing)")
  endif()
endforeach()
if(missed)
  list(JOIN missed "\n  " text)
  message(FATAL_ERROR "the rooms check missed:\n  ${text}\nits words:\n${out}")
endif()
message(STATUS "the rooms check names every breach and nothing else")
