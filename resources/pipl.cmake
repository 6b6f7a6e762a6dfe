# The binary PiPL, generated from Pleatwise.pipl.txt at build time: by default the Windows
# layout as Pleatwise.pipl in the module folder; a build that includes this after setting
# PLEATWISE_PIPL_FILE and PLEATWISE_PIPL_LAYOUT gets that file and layout instead (the
# macOS bundle does). A cross build can point PLEATWISE_PIPLGEN at a generator built for
# the build machine.
set(PLEATWISE_PIPL_DESCRIPTION ${CMAKE_CURRENT_LIST_DIR}/Pleatwise.pipl.txt)
if(NOT PLEATWISE_PIPL_FILE)
  set(PLEATWISE_PIPL_FILE ${PLEATWISE_MODULE_DIR}/Pleatwise.pipl)
  set(PLEATWISE_PIPL_LAYOUT --layout windows)
endif()
if(NOT PLEATWISE_PIPLGEN)
  set(PLEATWISE_PIPLGEN $<TARGET_FILE:piplgen>)
  set(piplgen_dependency piplgen)
endif()
get_filename_component(pw_pipl_dir ${PLEATWISE_PIPL_FILE} DIRECTORY)
get_filename_component(pw_pipl_name ${PLEATWISE_PIPL_FILE} NAME)

add_custom_command(
  OUTPUT ${PLEATWISE_PIPL_FILE}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${pw_pipl_dir}
  COMMAND ${PLEATWISE_PIPLGEN} ${PLEATWISE_PIPL_LAYOUT} --output ${PLEATWISE_PIPL_FILE} ${PLEATWISE_PIPL_DESCRIPTION}
  DEPENDS ${piplgen_dependency} ${PLEATWISE_PIPL_DESCRIPTION}
  COMMENT "Generating ${pw_pipl_name}"
  VERBATIM)
add_custom_target(pleatwise_pipl ALL DEPENDS ${PLEATWISE_PIPL_FILE})
# Where the description and the generated list are, for tests that read them.
set_target_properties(pleatwise_pipl PROPERTIES PIPL_DESCRIPTION ${PLEATWISE_PIPL_DESCRIPTION}
                                                PIPL_FILE ${PLEATWISE_PIPL_FILE})
