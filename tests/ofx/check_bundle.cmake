# The bundle as hosts look for it: Contents/Info.plist naming the binary, and
# the binary in Contents/<arch>/, named as the bundle is.
#   cmake -DBUNDLE=<folder> -DARCH=<Linux-x86-64|Win64> -P check_bundle.cmake
get_filename_component(name "${BUNDLE}" NAME)
string(REGEX REPLACE "\\.ofx\\.bundle$" "" base "${name}")
if(base STREQUAL name)
  message(FATAL_ERROR "${BUNDLE} is not named NAME.ofx.bundle")
endif()
if(NOT EXISTS "${BUNDLE}/Contents/${ARCH}/${base}.ofx")
  message(FATAL_ERROR "no ${BUNDLE}/Contents/${ARCH}/${base}.ofx")
endif()
file(READ "${BUNDLE}/Contents/Info.plist" plist)
if(NOT plist MATCHES "<key>CFBundleExecutable</key>[ \n\t]*<string>${base}\\.ofx</string>")
  message(FATAL_ERROR "Info.plist does not name ${base}.ofx as the bundle's executable")
endif()
message(STATUS "bundle ${name}: Contents/${ARCH}/${base}.ofx and Info.plist")
