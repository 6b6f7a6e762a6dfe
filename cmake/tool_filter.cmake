# A filter module of a video tool that hosts the Pleatwise module (the frei0r filter, the
# MLT filter). Built into DIR beside a link to the module folder, the layout it is
# installed in, and after the module and its pictures; the tool sees only the entry points
# the sources export, so nothing of the host library can clash with the tool's own.
function(pw_add_tool_filter target)
  cmake_parse_arguments(ARG "" "PREFIX;OUTPUT_NAME;DIR" "SOURCES;LIBS" ${ARGN})
  add_library(${target} MODULE ${ARG_SOURCES})
  target_link_libraries(${target} PRIVATE ${ARG_LIBS})
  set_target_properties(${target} PROPERTIES PREFIX "${ARG_PREFIX}" OUTPUT_NAME ${ARG_OUTPUT_NAME}
                                             LIBRARY_OUTPUT_DIRECTORY ${ARG_DIR})
  target_link_options(${target} PRIVATE -Wl,--exclude-libs,ALL)
  if(NOT PLEATWISE_SANITIZE AND NOT PLEATWISE_TSAN)
    target_link_options(${target} PRIVATE -Wl,--no-undefined)
  endif()
  foreach(part Pleatwise pleatwise_pipl pleatwise_pictures)
    if(TARGET ${part})
      add_dependencies(${target} ${part})
    endif()
  endforeach()
  add_custom_command(TARGET ${target} POST_BUILD
    COMMAND ${CMAKE_COMMAND} -E create_symlink ${PLEATWISE_MODULE_DIR} ${ARG_DIR}/Pleatwise
    VERBATIM)
endfunction()

# Installs the filter into dir (below the prefix) beside a link to the installed module folder.
function(pw_install_tool_filter target dir)
  install(TARGETS ${target} LIBRARY DESTINATION ${dir})
  file(RELATIVE_PATH module_from_filter /${dir} /${PLEATWISE_INSTALL_MODULE_DIR})
  install(CODE "file(CREATE_LINK ${module_from_filter}
                     \$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${dir}/Pleatwise SYMBOLIC)")
endfunction()
