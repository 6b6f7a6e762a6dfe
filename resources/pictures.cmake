# The 45 built-in pictures, drawn by tools/picgen into the module's Resources folder,
# with a contact sheet of them all. They are redrawn only when the generator changes.
# The generator alone knows the picture list; the build tracks its run by a stamp.
set(pw_pictures_stamp ${CMAKE_CURRENT_BINARY_DIR}/pictures.stamp)
set(pw_pictures_sheet ${CMAKE_BINARY_DIR}/pictures-contact-sheet.png)

add_custom_command(
  OUTPUT ${pw_pictures_stamp} ${pw_pictures_sheet}
  COMMAND picgen --out ${PLEATWISE_RESOURCES_DIR} --contact-sheet ${pw_pictures_sheet}
  COMMAND ${CMAKE_COMMAND} -E touch ${pw_pictures_stamp}
  DEPENDS picgen
  COMMENT "Drawing the built-in pictures"
  VERBATIM)
add_custom_target(pleatwise_pictures ALL DEPENDS ${pw_pictures_stamp})
