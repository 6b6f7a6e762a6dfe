# Installs the frei0r filter and the Pleatwise module folder it loads into DEST:
#   cmake -DFILTER=.../pleatwise.so -DMODULE_DIR=.../Pleatwise -DDEST=~/.frei0r-1/lib -P install_filter.cmake
# Each file is written under a temporary name and renamed into place, so a tool that has
# the old filter loaded keeps running on it.
foreach(var FILTER MODULE_DIR DEST)
  if(NOT DEFINED ${var} OR "${${var}}" STREQUAL "")
    message(FATAL_ERROR "install_filter.cmake needs -D${var}=...")
  endif()
endforeach()
if(NOT EXISTS "${MODULE_DIR}/Pleatwise.so" OR NOT EXISTS "${MODULE_DIR}/Pleatwise.pipl")
  message(FATAL_ERROR "${MODULE_DIR} holds no Pleatwise module (Pleatwise.so, Pleatwise.pipl)")
endif()

file(MAKE_DIRECTORY "${DEST}")
set(staging "${DEST}/.Pleatwise.installing")
file(REMOVE_RECURSE "${staging}")
file(COPY "${MODULE_DIR}/" DESTINATION "${staging}")
file(REMOVE_RECURSE "${DEST}/Pleatwise")
file(RENAME "${staging}" "${DEST}/Pleatwise")

file(COPY_FILE "${FILTER}" "${DEST}/.pleatwise.so.installing")
file(RENAME "${DEST}/.pleatwise.so.installing" "${DEST}/pleatwise.so")
message(STATUS "Installed ${DEST}/pleatwise.so and ${DEST}/Pleatwise/")
