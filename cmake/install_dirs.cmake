# Where `cmake --install` puts each part, relative to the prefix, on Linux. Each part's own
# CMakeLists adds its install() rules with these folders, so every tool finds its part in
# the place it looks by itself:
#   bin/pleatwise                     the renderer
#   lib/pleatwise/Pleatwise/          the module folder (Pleatwise.so, Pleatwise.pipl,
#                                     Resources/), which the renderer finds from its own
#                                     path as ../lib/pleatwise/Pleatwise
#   lib/frei0r-1/pleatwise.so         the frei0r filter, where ffmpeg and MLT look
#   PLEATWISE_INSTALL_MLT_DIR         an MLT module, where melt looks
#   PLEATWISE_INSTALL_KDENLIVE_DIR    effect descriptions, where Kdenlive looks
#   share/doc/pleatwise/              the README
include(GNUInstallDirs)
set(PLEATWISE_INSTALL_BIN_DIR bin)
set(PLEATWISE_INSTALL_MODULE_DIR lib/pleatwise/Pleatwise)
# ffmpeg's frei0r search path has lib/frei0r-1 under /usr and /usr/local, not the
# multiarch folder.
set(PLEATWISE_INSTALL_FREI0R_DIR lib/frei0r-1)
set(PLEATWISE_INSTALL_MLT_DIR ${CMAKE_INSTALL_LIBDIR}/mlt-7)
set(PLEATWISE_INSTALL_KDENLIVE_DIR ${CMAKE_INSTALL_DATADIR}/kdenlive/effects)
set(PLEATWISE_INSTALL_DOC_DIR ${CMAKE_INSTALL_DATADIR}/doc/pleatwise)
