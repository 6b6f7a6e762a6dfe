# Runs the generator's measuring mode over the pictures and keeps its table in OUT. The old
# table goes first, so a failed run leaves none for the look tests to read.
file(REMOVE ${OUT})
execute_process(COMMAND ${PICGEN} --measure ${PICTURES} --tsv
                OUTPUT_FILE ${OUT}.part RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  file(REMOVE ${OUT}.part)
  message(FATAL_ERROR "picgen --measure failed: ${status}")
endif()
file(RENAME ${OUT}.part ${OUT})
