# The install rules of the renderer, the module folder and the docs (the folders are
# set in install_dirs.cmake), and the Debian package CPack makes of them:
#   cmake --install build --prefix /usr/local
#   cmake --build build --target package      -> build/pleatwise_<version>_amd64.deb
if(WIN32 OR PLEATWISE_MACOS_BUNDLE)
  return()  # Windows and macOS ship the module alone (the dist target)
endif()

install(TARGETS pleatwise RUNTIME DESTINATION ${PLEATWISE_INSTALL_BIN_DIR})
install(TARGETS Pleatwise LIBRARY DESTINATION ${PLEATWISE_INSTALL_MODULE_DIR})
install(FILES ${PLEATWISE_MODULE_DIR}/Pleatwise.pipl DESTINATION ${PLEATWISE_INSTALL_MODULE_DIR})
install(DIRECTORY ${PLEATWISE_RESOURCES_DIR} DESTINATION ${PLEATWISE_INSTALL_MODULE_DIR})
install(FILES ${PROJECT_SOURCE_DIR}/README.md DESTINATION ${PLEATWISE_INSTALL_DOC_DIR})

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME pleatwise)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "kavo-Tools")
set(CPACK_PACKAGE_CONTACT "kavo-Tools <pleatwise@localhost>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Paper-fold video effect with a command-line renderer")
set(CPACK_PACKAGE_DESCRIPTION "Pleatwise prints a layer on a sheet of paper that folds and unfolds. \
The package holds the pleatwise renderer, the effect module it hosts, a frei0r filter \
for ffmpeg and GStreamer, and an MLT filter with its Kdenlive effect description.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)  # pleatwise_<version>_amd64.deb
set(CPACK_DEBIAN_PACKAGE_SECTION video)
# The C and C++ runtimes and the two picture decoders are all that the files link.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "libc6 (>= 2.34), libstdc++6 (>= 12), libgcc-s1 (>= 3.0), libpng16-16 (>= 1.6.2-1), libjpeg62-turbo (>= 1.3.1)")
# Video in and out go through ffmpeg; the frei0r filter is for ffmpeg and melt.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "ffmpeg, melt")
include(CPack)
