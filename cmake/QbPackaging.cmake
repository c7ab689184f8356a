# `cpack -G DEB` in the build tree: a Debian package of what `cmake --install`
# puts under a prefix, installed under /usr. Its Depends come from the
# binaries' own library needs (dpkg-shlibdeps, from dpkg-dev).
set(CPACK_PACKAGE_NAME "quenvale-blur")
set(CPACK_PACKAGE_VENDOR "Quenvale Blur")
set(CPACK_PACKAGE_VERSION "${PROJECT_VERSION}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "organic, dissolving blur: renderer and frei0r filter")
# Lines as they go into the package's control file.
string(JOIN "\n" CPACK_PACKAGE_DESCRIPTION
  "Quenvale Blur melts an image along a procedural flow field inside a noisy,"
  "evolving elliptical mask. This package has the quenvale command-line"
  "renderer (images, image sequences and movies; farm rendering through"
  "Slurm) with the effect module it drives, and the quenvale_blur frei0r"
  "filter for ffmpeg, melt, Kdenlive and Shotcut.")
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

include(CPack)
