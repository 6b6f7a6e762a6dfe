# The Windows module's resources: the PiPL (PiPL 16000) and the 45 pictures (RCDATA under
# the ids of the effect's table), all in language 1033. rcgen writes the script from the
# PiPL file and the pictures the native build drew; the toolchain's resource compiler
# turns it into an object linked into the module.

# pw_windows_resource_object(<out-var> <name> [OMIT FOLDER/FILE...]) makes <name>.rc and
# its object in the calling directory, with a target pw_<name>_resources that makes them,
# and sets <out-var> to the object's path.
function(pw_windows_resource_object out name)
  cmake_parse_arguments(ARG "" "" "OMIT" ${ARGN})
  set(rc ${CMAKE_CURRENT_BINARY_DIR}/${name}.rc)
  # Where pipl.cmake writes the PiPL; spelled out, since callers live in other directories.
  set(pw_pipl ${PLEATWISE_MODULE_DIR}/Pleatwise.pipl)
  set(obj ${CMAKE_CURRENT_BINARY_DIR}/${name}.res.o)
  set(omit_args)
  foreach(o IN LISTS ARG_OMIT)
    list(APPEND omit_args --omit ${o})
  endforeach()
  add_custom_command(
    OUTPUT ${rc}
    COMMAND ${PLEATWISE_RCGEN} --pipl ${pw_pipl} --resources ${PLEATWISE_NATIVE_RESOURCES_DIR}
            --output ${rc} ${omit_args}
    DEPENDS ${PLEATWISE_RCGEN} ${pw_pipl} ${PLEATWISE_NATIVE_PICTURES_STAMP}
    COMMENT "Writing ${name}.rc"
    VERBATIM)
  add_custom_command(
    OUTPUT ${obj}
    COMMAND ${CMAKE_RC_COMPILER} --target=pe-x86-64 --input-format=rc --output-format=coff -i ${rc} -o ${obj}
    DEPENDS ${rc}
    COMMENT "Compiling ${name}.rc"
    VERBATIM)
  # A custom command makes its file only for a target of its own directory.
  add_custom_target(pw_${name}_resources DEPENDS ${obj})
  add_dependencies(pw_${name}_resources pleatwise_native pleatwise_pipl)
  set(${out} ${obj} PARENT_SCOPE)
endfunction()

# The piplgen that writes the PiPL comes from the native build.
add_dependencies(pleatwise_pipl pleatwise_native)

pw_windows_resource_object(pw_module_resources Pleatwise)
target_sources(Pleatwise PRIVATE ${pw_module_resources})
add_dependencies(Pleatwise pw_Pleatwise_resources)
