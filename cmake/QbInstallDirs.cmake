# Where `cmake --install` and the Debian package put things, relative to the
# prefix. quenvale finds the module from its own folder through the relative
# path between the two, so an installed tree can be moved as a whole.
include(GNUInstallDirs)

# The module is a private, architecture-dependent library of quenvale's, so it
# goes under lib/ (FHS), not share/.
set(QB_INSTALL_MODULEDIR "${CMAKE_INSTALL_LIBDIR}/quenvale-blur"
    CACHE STRING "Folder of the effect module that quenvale loads")
# ffmpeg and MLT look in PREFIX/lib/frei0r-1 for /usr and /usr/local, never in
# the multiarch library folder, so this is not CMAKE_INSTALL_LIBDIR.
set(QB_INSTALL_FREI0RDIR "lib/frei0r-1" CACHE STRING "Folder of the frei0r plug-in")
# Linux OFX hosts look in /usr/OFX/Plugins (and /usr/local/OFX/Plugins), a
# folder of its own beside lib/, so this is PREFIX/OFX/Plugins.
set(QB_INSTALL_OFXDIR "OFX/Plugins" CACHE STRING "Folder of the OFX plug-in's bundle")
set(QB_INSTALL_DOCDIR "${CMAKE_INSTALL_DATAROOTDIR}/doc/quenvale-blur"
    CACHE STRING "Folder of the README")

foreach(dir CMAKE_INSTALL_BINDIR QB_INSTALL_MODULEDIR QB_INSTALL_FREI0RDIR QB_INSTALL_OFXDIR
            QB_INSTALL_DOCDIR)
  if(IS_ABSOLUTE "${${dir}}")
    message(FATAL_ERROR "${dir} must be relative to the install prefix")
  endif()
endforeach()
file(RELATIVE_PATH QB_MODULEDIR_FROM_BINDIR "/${CMAKE_INSTALL_BINDIR}" "/${QB_INSTALL_MODULEDIR}")
