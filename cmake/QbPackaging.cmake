# `cpack -G DEB` in the build tree: a Debian package of what `cmake --install`
# puts under a prefix, installed under /usr. Its Depends come from the
# binaries' own library needs (dpkg-shlibdeps, from dpkg-dev).
set(CPACK_PACKAGE_NAME "quenvale-blur")
set(CPACK_PACKAGE_VENDOR "Quenvale Blur")
set(CPACK_PACKAGE_VERSION "${PROJECT_VERSION}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "organic, dissolving blur: renderer, frei0r filter and OFX plug-in")
# Lines as they go into the package's control file.
string(JOIN "\n" CPACK_PACKAGE_DESCRIPTION
  "Quenvale Blur melts an image along a procedural flow field inside a noisy,"
  "evolving elliptical mask. This package has the quenvale command-line"
  "renderer (images, image sequences and movies; farm rendering through"
  "Slurm) with the effect module it drives, and the quenvale_blur frei0r"
  "filter for ffmpeg, melt, Kdenlive and Shotcut, and the OFX plug-in in"
  "/usr/OFX/Plugins for OFX hosts (MLT's openfx module, Natron).")

# The manual page and the bash completion, generated from the built program's
# own help and parameter table; the package's copyright file and changelog.
# Not from sanitizer builds, whose program may exit non-zero on a leak report.
if(TARGET quenvale AND NOT QB_SANITIZE)
  find_package(Python3 COMPONENTS Interpreter)
  find_program(QB_HELP2MAN help2man)
  find_program(QB_GZIP gzip)
  if(Python3_FOUND AND QB_HELP2MAN AND QB_GZIP)
    set(qb_doc_dir ${PROJECT_BINARY_DIR}/packaging)
    set(qb_manual ${PROJECT_SOURCE_DIR}/cmake/qb_manual.py)
    add_custom_command(
      OUTPUT ${qb_doc_dir}/quenvale.1.gz
      COMMAND ${CMAKE_COMMAND} -E make_directory ${qb_doc_dir}
      COMMAND ${Python3_EXECUTABLE} ${qb_manual} man $<TARGET_FILE:quenvale> ${QB_HELP2MAN}
              ${qb_doc_dir}/quenvale.1
      COMMAND ${QB_GZIP} -9nf ${qb_doc_dir}/quenvale.1
      DEPENDS quenvale QuenvaleBlur ${qb_manual}
      COMMENT "Manual page of quenvale")
    add_custom_command(
      OUTPUT ${qb_doc_dir}/quenvale.bash
      COMMAND ${CMAKE_COMMAND} -E make_directory ${qb_doc_dir}
      COMMAND ${Python3_EXECUTABLE} ${qb_manual} completion $<TARGET_FILE:quenvale>
              ${qb_doc_dir}/quenvale.bash
      DEPENDS quenvale QuenvaleBlur ${qb_manual}
      COMMENT "Bash completion of quenvale")
    add_custom_command(
      OUTPUT ${qb_doc_dir}/changelog.Debian.gz
      COMMAND ${CMAKE_COMMAND} -E make_directory ${qb_doc_dir}
      COMMAND ${QB_GZIP} -9nc ${PROJECT_SOURCE_DIR}/cmake/debian/changelog.Debian
              > ${qb_doc_dir}/changelog.Debian.gz
      DEPENDS ${PROJECT_SOURCE_DIR}/cmake/debian/changelog.Debian
      COMMENT "Changelog of the Debian package")
    add_custom_target(qb_manual ALL
      DEPENDS ${qb_doc_dir}/quenvale.1.gz ${qb_doc_dir}/quenvale.bash
              ${qb_doc_dir}/changelog.Debian.gz)
    include(GNUInstallDirs)
    install(FILES ${qb_doc_dir}/quenvale.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
    install(FILES ${qb_doc_dir}/quenvale.bash DESTINATION
            ${CMAKE_INSTALL_DATADIR}/bash-completion/completions RENAME quenvale)
    install(FILES ${PROJECT_SOURCE_DIR}/cmake/debian/copyright ${qb_doc_dir}/changelog.Debian.gz
            DESTINATION ${QB_INSTALL_DOCDIR})
  else()
    message(STATUS "No manual page or completion: python3, help2man or gzip is missing")
  endif()
endif()

# Everything `cmake --install` and `cpack` take, for builds of less than all
# (the quick start): neither builds what is missing.
add_custom_target(qb_installed)
foreach(target quenvale QuenvaleBlur quenvale_blur qb_ofx qb_manual)
  if(TARGET ${target})
    add_dependencies(qb_installed ${target})
  endif()
endforeach()

set(CPACK_GENERATOR "DEB")
set(CPACK_PACKAGING_INSTALL_PREFIX "/usr")
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)

set(QB_PACKAGE_MAINTAINER "Quenvale Blur maintainers <maintainers@quenvale-blur.invalid>"
    CACHE STRING "Maintainer field of the Debian package")
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${QB_PACKAGE_MAINTAINER}")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_RELEASE 1)
set(CPACK_DEBIAN_PACKAGE_SECTION "video")
set(CPACK_DEBIAN_PACKAGE_PRIORITY "optional")
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "ffmpeg, melt, kdenlive, shotcut")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
# Debian ships binaries stripped; their symbols go to debug packages.
set(CPACK_STRIP_FILES ON)

include(CPack)
