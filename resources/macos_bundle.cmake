# The rest of the Pleatwise.plugin bundle: Contents/Info.plist, Contents/PkgInfo and the
# PiPL as Contents/Resources/Pleatwise.rsrc (the macOS layout in a classic resource file),
# from the same description as every other build. The pictures come from pictures.cmake.
set(PLEATWISE_PIPL_FILE ${PLEATWISE_RESOURCES_DIR}/Pleatwise.rsrc)
# The entry point goes under the code property of the processor built for.
set(PLEATWISE_PIPL_LAYOUT --layout macos --arch ${PLEATWISE_PIPL_ARCH} --rsrc)
include(${CMAKE_CURRENT_LIST_DIR}/pipl.cmake)

# Info.plist names the executable and carries the identifier the lookup code asks for.
configure_file(${CMAKE_CURRENT_LIST_DIR}/Info.plist.in ${CMAKE_CURRENT_BINARY_DIR}/Info.plist @ONLY)
# Package type and creator, the same eight bytes as the Info.plist's two codes.
file(WRITE ${CMAKE_CURRENT_BINARY_DIR}/PkgInfo "eFKTFXTC")
add_custom_command(
  OUTPUT ${PLEATWISE_BUNDLE_DIR}/Contents/Info.plist ${PLEATWISE_BUNDLE_DIR}/Contents/PkgInfo
  COMMAND ${CMAKE_COMMAND} -E make_directory ${PLEATWISE_BUNDLE_DIR}/Contents
  COMMAND ${CMAKE_COMMAND} -E copy ${CMAKE_CURRENT_BINARY_DIR}/Info.plist ${CMAKE_CURRENT_BINARY_DIR}/PkgInfo
          ${PLEATWISE_BUNDLE_DIR}/Contents
  DEPENDS ${CMAKE_CURRENT_BINARY_DIR}/Info.plist ${CMAKE_CURRENT_BINARY_DIR}/PkgInfo
  COMMENT "Writing the bundle's Info.plist and PkgInfo"
  VERBATIM)
add_custom_target(pleatwise_bundle ALL DEPENDS ${PLEATWISE_BUNDLE_DIR}/Contents/Info.plist
                                               ${PLEATWISE_BUNDLE_DIR}/Contents/PkgInfo)
