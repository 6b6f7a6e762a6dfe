# `dist`: the archives we ship, in <build>/dist. A Linux build packs the module folder
# (Pleatwise/ with Pleatwise.so, Pleatwise.pipl and Resources/); the Windows cross build
# packs Pleatwise.aex with its install note, and the Linux folder of its native build; the
# universal macOS build packs the Pleatwise.plugin bundle.
set(PLEATWISE_DIST_DIR ${CMAKE_BINARY_DIR}/dist)
set(pw_version ${PROJECT_VERSION})
set(pw_dist_outputs)

function(pw_dist_linux_folder module_dir depends)
  get_filename_component(parent ${module_dir} DIRECTORY)
  set(archive ${PLEATWISE_DIST_DIR}/Pleatwise-${pw_version}-linux-x86_64.tar.gz)
  add_custom_command(
    OUTPUT ${archive}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${PLEATWISE_DIST_DIR}
    COMMAND ${CMAKE_COMMAND} -E tar czf ${archive} Pleatwise/Pleatwise.so Pleatwise/Pleatwise.pipl
            Pleatwise/Resources
    WORKING_DIRECTORY ${parent}
    DEPENDS ${depends}
    COMMENT "Packing ${archive}"
    VERBATIM)
  set(pw_dist_outputs ${pw_dist_outputs} ${archive} PARENT_SCOPE)
endfunction()

if(PLEATWISE_MACOS_UNIVERSAL)
  # The bundle with its install and signing note beside it.
  set(archive ${PLEATWISE_DIST_DIR}/Pleatwise-${pw_version}-macos.zip)
  get_filename_component(bundle_parent ${PLEATWISE_BUNDLE_DIR} DIRECTORY)
  set(note ${bundle_parent}/INSTALL.txt)
  add_custom_command(
    OUTPUT ${archive}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${PLEATWISE_DIST_DIR}
    COMMAND ${CMAKE_COMMAND} -E copy ${CMAKE_CURRENT_LIST_DIR}/dist/INSTALL-macos.txt ${note}
    COMMAND ${CMAKE_COMMAND} -E tar cf ${archive} --format=zip Pleatwise.plugin INSTALL.txt
    WORKING_DIRECTORY ${bundle_parent}
    DEPENDS Pleatwise ${PLEATWISE_MACOS_EXECUTABLE} pleatwise_pipl pleatwise_bundle pleatwise_pictures
            ${CMAKE_BINARY_DIR}/resources/pictures.stamp ${CMAKE_CURRENT_LIST_DIR}/dist/INSTALL-macos.txt
    COMMENT "Packing ${archive}"
    VERBATIM)
  list(APPEND pw_dist_outputs ${archive})
elseif(WIN32)
  set(stage ${CMAKE_BINARY_DIR}/dist-stage/windows)
  set(archive ${PLEATWISE_DIST_DIR}/Pleatwise-${pw_version}-windows-x64.zip)
  # The stage holds only the two files packed, so it can be the working directory.
  file(MAKE_DIRECTORY ${stage})
  add_custom_command(
    OUTPUT ${archive}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${PLEATWISE_DIST_DIR}
    COMMAND ${CMAKE_COMMAND} -E copy $<TARGET_FILE:Pleatwise> ${stage}/Pleatwise.aex
    COMMAND ${CMAKE_COMMAND} -E copy ${CMAKE_CURRENT_LIST_DIR}/dist/INSTALL-windows.txt ${stage}/INSTALL.txt
    COMMAND ${CMAKE_COMMAND} -E tar cf ${archive} --format=zip Pleatwise.aex INSTALL.txt
    WORKING_DIRECTORY ${stage}
    DEPENDS Pleatwise ${CMAKE_CURRENT_LIST_DIR}/dist/INSTALL-windows.txt
    COMMENT "Packing ${archive}"
    VERBATIM)
  list(APPEND pw_dist_outputs ${archive})
  if(PLEATWISE_NATIVE_MODULE_DIR)
    pw_dist_linux_folder(${PLEATWISE_NATIVE_MODULE_DIR}
                         "${PLEATWISE_NATIVE_MODULE};${PLEATWISE_NATIVE_PIPL};${PLEATWISE_NATIVE_PICTURES_STAMP}")
  endif()
elseif(NOT APPLE)
  # The pictures' stamp is what changes when the generator redraws them.
  pw_dist_linux_folder(${PLEATWISE_MODULE_DIR}
                       "Pleatwise;$<TARGET_FILE:Pleatwise>;${PLEATWISE_MODULE_DIR}/Pleatwise.pipl;pleatwise_pictures;${CMAKE_BINARY_DIR}/resources/pictures.stamp")
endif()

if(pw_dist_outputs)
  add_custom_target(dist DEPENDS ${pw_dist_outputs})
  if(WIN32)
    add_dependencies(dist pleatwise_native)
  endif()
endif()
