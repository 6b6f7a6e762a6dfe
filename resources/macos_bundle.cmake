# The rest of the Pleatwise.plugin bundle: Contents/Info.plist, Contents/PkgInfo and the
# PiPL as Contents/Resources/Pleatwise.rsrc (the macOS layout in a classic resource file),
# from the same description as every other build. The pictures come from pictures.cmake.
set(PLEATWISE_PIPL_DESCRIPTION ${CMAKE_CURRENT_LIST_DIR}/Pleatwise.pipl.txt)
set(PLEATWISE_PIPL_FILE ${PLEATWISE_RESOURCES_DIR}/Pleatwise.rsrc)
if(NOT PLEATWISE_PIPLGEN)
  set(PLEATWISE_PIPLGEN $<TARGET_FILE:piplgen>)
  set(piplgen_dependency piplgen)
endif()

# The entry point goes under the code property of the processor built for.
add_custom_command(
  OUTPUT ${PLEATWISE_PIPL_FILE}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${PLEATWISE_RESOURCES_DIR}
  COMMAND ${PLEATWISE_PIPLGEN} --layout macos --arch ${PLEATWISE_PIPL_ARCH} --rsrc --output ${PLEATWISE_PIPL_FILE}
          ${PLEATWISE_PIPL_DESCRIPTION}
  DEPENDS ${piplgen_dependency} ${PLEATWISE_PIPL_DESCRIPTION}
  COMMENT "Generating Pleatwise.rsrc"
  VERBATIM)
add_custom_target(pleatwise_pipl ALL DEPENDS ${PLEATWISE_PIPL_FILE})
set_target_properties(pleatwise_pipl PROPERTIES PIPL_DESCRIPTION ${PLEATWISE_PIPL_DESCRIPTION}
                                                PIPL_FILE ${PLEATWISE_PIPL_FILE})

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
