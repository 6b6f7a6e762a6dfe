# The binary PiPL, generated from Pleatwise.pipl.txt into the module folder at build time.
# A cross build can point PLEATWISE_PIPLGEN at a generator built for the build machine.
set(PLEATWISE_PIPL_DESCRIPTION ${CMAKE_CURRENT_LIST_DIR}/Pleatwise.pipl.txt)
set(PLEATWISE_PIPL_FILE ${PLEATWISE_MODULE_DIR}/Pleatwise.pipl)
if(NOT PLEATWISE_PIPLGEN)
  set(PLEATWISE_PIPLGEN $<TARGET_FILE:piplgen>)
  set(piplgen_dependency piplgen)
endif()

add_custom_command(
  OUTPUT ${PLEATWISE_PIPL_FILE}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${PLEATWISE_MODULE_DIR}
  COMMAND ${PLEATWISE_PIPLGEN} --layout windows --output ${PLEATWISE_PIPL_FILE} ${PLEATWISE_PIPL_DESCRIPTION}
  DEPENDS ${piplgen_dependency} ${PLEATWISE_PIPL_DESCRIPTION}
  COMMENT "Generating Pleatwise.pipl"
  VERBATIM)
add_custom_target(pleatwise_pipl ALL DEPENDS ${PLEATWISE_PIPL_FILE})
# Where the description and the generated list are, for tests that read them.
set_target_properties(pleatwise_pipl PROPERTIES PIPL_DESCRIPTION ${PLEATWISE_PIPL_DESCRIPTION}
                                                PIPL_FILE ${PLEATWISE_PIPL_FILE})
