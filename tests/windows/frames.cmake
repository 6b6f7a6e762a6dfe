# The same frame from the Linux build and the Windows build: the native renderer with
# Pleatwise.so, and pleatwise.exe under Wine with Pleatwise.aex, both writing the output
# world's bytes (.raw). CASE names the case; SETS is a |-separated list of --set values;
# MAX_DIFF the largest channel difference allowed (0: identical).
set(linux ${WORK}/${CASE}-linux_%04d.raw)
set(windows ${WORK}/${CASE}-windows_%04d.raw)
file(MAKE_DIRECTORY ${WORK})
file(REMOVE ${WORK}/${CASE}-linux_${FRAME}.raw ${WORK}/${CASE}-windows_${FRAME}.raw)
string(REPLACE "|" ";" sets "${SETS}")
set(set_args)
foreach(s IN LISTS sets)
  list(APPEND set_args --set "${s}")
endforeach()

execute_process(COMMAND ${NATIVE_PROGRAM} render ${INPUT} -o ${linux} --frames ${FRAME_NUMBER} ${set_args}
                RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "the Linux render failed (${rc})")
endif()
execute_process(COMMAND ${WINE} ${WIN_PROGRAM} render ${INPUT} -o Z:${windows} --frames ${FRAME_NUMBER}
                        --module Z:${MODULE} ${set_args}
                RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "the Windows render failed (${rc})")
endif()
execute_process(COMMAND ${WINE} ${COMPARE} Z:${WORK}/${CASE}-linux_${FRAME}.raw Z:${WORK}/${CASE}-windows_${FRAME}.raw
                        ${MAX_DIFF}
                RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "the Windows frame differs from the Linux frame by more than ${MAX_DIFF}")
endif()
