# The 45 built-in pictures, drawn by tools/picgen into the module's Resources folder,
# with a contact sheet of them all. They are redrawn only when the generator changes.
set(pw_pictures_stamp ${CMAKE_CURRENT_BINARY_DIR}/pictures.stamp)
set(pw_pictures_sheet ${CMAKE_BINARY_DIR}/pictures-contact-sheet.png)

set(pw_pictures ${PLEATWISE_RESOURCES_DIR}/paper.jpg)
foreach(n RANGE 0 7)
  list(APPEND pw_pictures ${PLEATWISE_RESOURCES_DIR}/RectSequence/KAVO_Rect_00${n}.png
       ${PLEATWISE_RESOURCES_DIR}/RectSequence/KAVO_Rect_M_00${n}.png)
endforeach()
foreach(n RANGE 1 14)
  string(LENGTH "${n}" len)
  if(len EQUAL 1)
    set(n "0${n}")
  endif()
  list(APPEND pw_pictures ${PLEATWISE_RESOURCES_DIR}/RectSequence-2/KAVO-2_Rect_00${n}.png
       ${PLEATWISE_RESOURCES_DIR}/RectSequence-2/KAVO-2_Rect_M_00${n}.png)
endforeach()

add_custom_command(
  OUTPUT ${pw_pictures_stamp} ${pw_pictures} ${pw_pictures_sheet}
  COMMAND picgen --out ${PLEATWISE_RESOURCES_DIR} --contact-sheet ${pw_pictures_sheet}
  COMMAND ${CMAKE_COMMAND} -E touch ${pw_pictures_stamp}
  DEPENDS picgen
  COMMENT "Drawing the built-in pictures"
  VERBATIM)
add_custom_target(pleatwise_pictures ALL DEPENDS ${pw_pictures_stamp})
