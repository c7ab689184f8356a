# Project-wide compile options, applied through the interface target qb_options.
#
# Floating point: the render path is specified in IEEE single precision in a fixed
# order of operations, and frames must match byte for byte across Linux and
# Windows builds. So: never -ffast-math, and -ffp-contract=off everywhere so the
# compiler never fuses a multiply and an add into one rounding. SSE2 math
# (the x86-64 default) keeps every float op in single precision.
add_library(qb_options INTERFACE)
target_compile_options(qb_options INTERFACE
  -Wall -Wextra -Wpedantic -Wshadow -Wconversion -Wno-sign-conversion
  -ffp-contract=off -fno-fast-math -fno-math-errno)
if(QB_WERROR)
  target_compile_options(qb_options INTERFACE -Werror)
endif()
if(CMAKE_SYSTEM_PROCESSOR MATCHES "x86_64|AMD64|amd64")
  target_compile_options(qb_options INTERFACE -msse2 -mfpmath=sse)
endif()
target_include_directories(qb_options INTERFACE ${PROJECT_SOURCE_DIR})

option(QB_SANITIZE "Build with the address and undefined-behaviour sanitizers" OFF)
if(QB_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address,undefined)
endif()
