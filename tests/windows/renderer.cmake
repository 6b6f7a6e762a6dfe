# pleatwise.exe as a person runs it under Wine. Without --module it finds Pleatwise.aex in
# ..\Pleatwise beside its folder and shows the same About text and parameters as the Linux
# program; the files it cannot read or write are refused plainly, leaving nothing behind;
# a .raw frame replaces an existing file; frames rendered at once match the Linux frames.
file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK})

# Runs a program; rc, and its output with Windows line ends made plain, land in
# <prefix>_rc, <prefix>_out and <prefix>_err. ARGN: the command. The output goes through
# files: Wine's background processes inherit a pipe and hold it open for seconds after the
# program has exited.
function(run prefix)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE rc OUTPUT_FILE ${WORK}/stdout.txt ERROR_FILE ${WORK}/stderr.txt)
  file(READ ${WORK}/stdout.txt out)
  file(READ ${WORK}/stderr.txt err)
  string(REPLACE "\r" "" out "${out}")
  string(REPLACE "\r" "" err "${err}")
  set(${prefix}_rc "${rc}" PARENT_SCOPE)
  set(${prefix}_out "${out}" PARENT_SCOPE)
  set(${prefix}_err "${err}" PARENT_SCOPE)
endfunction()

function(expect_ok prefix what)
  if(NOT ${prefix}_rc EQUAL 0)
    message(FATAL_ERROR "${what}: exit ${${prefix}_rc}: ${${prefix}_err}")
  endif()
endfunction()

# The same texts as the Linux program; the Windows one with its default module.
foreach(command "about" "params" "params|--json")
  string(REPLACE "|" ";" args "${command}")
  run(win ${WINE} ${WIN_PROGRAM} ${args})
  expect_ok(win "Windows ${command}")
  run(linux ${NATIVE_PROGRAM} ${args})
  expect_ok(linux "Linux ${command}")
  if(win_out STREQUAL "" OR NOT win_out STREQUAL linux_out)
    message(FATAL_ERROR "${command}: the Windows output differs from the Linux output:\n${win_out}\n--- Linux:\n${linux_out}")
  endif()
  message(STATUS "${command}: same as Linux")
endforeach()

# --help names the Windows default module and what this build reads and writes.
run(help ${WINE} ${WIN_PROGRAM} --help)
expect_ok(help "--help")
foreach(needle "..\\Pleatwise\\Pleatwise.aex" "demo:standard" "out_%04d.raw" "no PNG, JPEG or video")
  string(FIND "${help_out}" "${needle}" at)
  if(at LESS 0)
    message(FATAL_ERROR "--help does not say \"${needle}\":\n${help_out}")
  endif()
endforeach()

# What this build cannot read or write: name, input, output (in the folder refused/), the
# reason expected on stderr.
set(refused ${WORK}/refused)
file(MAKE_DIRECTORY ${refused})
file(WRITE ${WORK}/clip.mp4 "not a picture, so taken for a video\n")
set(refusals
    "png_out|demo:standard@64x36|frame_%04d.png|PNG files are not supported"
    "video_out|demo:standard@64x36|clip.mp4|reads and writes no video"
    "gif_out|demo:standard@64x36|clip.gif|reads and writes no video"
    "png_in|Z:${NATIVE_RESOURCES}/RectSequence/KAVO_Rect_000.png|frame_%04d.raw|PNG files are not supported"
    "png_sequence_in|Z:${NATIVE_RESOURCES}/RectSequence/KAVO_Rect_%03d.png|frame_%04d.raw|PNG files are not supported"
    "jpeg_in|Z:${NATIVE_RESOURCES}/paper.jpg|frame_%04d.raw|JPEG files are not supported"
    "video_in|Z:${WORK}/clip.mp4|frame_%04d.raw|reads and writes no video")
foreach(row IN LISTS refusals)
  string(REPLACE "|" ";" row "${row}")
  list(GET row 0 name)
  list(GET row 1 input)
  list(GET row 2 output)
  list(GET row 3 reason)
  run(r ${WINE} ${WIN_PROGRAM} render ${input} -o Z:${refused}/${output} --frames 0)
  if(r_rc EQUAL 0)
    message(FATAL_ERROR "${name}: the render succeeded")
  endif()
  string(FIND "${r_err}" "${reason}" at)
  if(at LESS 0)
    message(FATAL_ERROR "${name}: stderr does not say \"${reason}\": ${r_err}")
  endif()
  file(GLOB left ${refused}/*)
  if(left)
    message(FATAL_ERROR "${name}: left files behind: ${left}")
  endif()
  message(STATUS "${name}: refused (${reason})")
endforeach()

# A .raw frame over an existing file of another frame: the new frame replaces it whole.
set(over ${WORK}/over)
file(MAKE_DIRECTORY ${over})
run(first ${WINE} ${WIN_PROGRAM} render demo:standard@64x36 -o Z:${over}/frame_%04d.raw --frames 3 --set Size=200)
expect_ok(first "the first render")
file(COPY_FILE ${over}/frame_0003.raw ${WORK}/first_0003.raw)
run(second ${WINE} ${WIN_PROGRAM} render demo:standard@64x36 -o Z:${over}/frame_%04d.raw --frames 3)
expect_ok(second "rendering over an existing frame")
run(fresh ${WINE} ${WIN_PROGRAM} render demo:standard@64x36 -o Z:${WORK}/fresh_%04d.raw --frames 3)
expect_ok(fresh "the fresh render")
execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files ${WORK}/first_0003.raw ${WORK}/fresh_0003.raw
                RESULT_VARIABLE same)
if(same EQUAL 0)
  message(FATAL_ERROR "Size=200 rendered the default frame: the overwrite would prove nothing")
endif()
execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files ${over}/frame_0003.raw ${WORK}/fresh_0003.raw
                RESULT_VARIABLE same)
if(NOT same EQUAL 0)
  message(FATAL_ERROR "the frame written over an existing file is not the frame rendered afresh")
endif()
file(GLOB left RELATIVE ${over} ${over}/*)
if(NOT left STREQUAL "frame_0003.raw")
  message(FATAL_ERROR "the folder holds more than the frame: ${left}")
endif()
message(STATUS "a frame over an existing file replaces it")

# Eight frames on four threads, so that several render at once, against the Linux frames.
set(zero_shake --set "IN&OUT Shake X=0" --set "IN&OUT Shake Y=0" --set "IN&OUT Shake Angle=0" --set "Shake X=0"
               --set "Shake Y=0" --set "Shake Angle=0")
set(sets --set "Source Mode=Green Screen" ${zero_shake})
run(win ${WINE} ${WIN_PROGRAM} render demo:greenscreen@160x90 -o Z:${WORK}/many-windows_%04d.raw --frames 8-15
    --threads 4 ${sets})
expect_ok(win "the Windows render of frames 8-15")
run(linux ${NATIVE_PROGRAM} render demo:greenscreen@160x90 -o ${WORK}/many-linux_%04d.raw --frames 8-15 ${sets})
expect_ok(linux "the Linux render of frames 8-15")
foreach(f RANGE 8 15)
  string(REGEX REPLACE "^([0-9])$" "0\\1" f2 "${f}")
  execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files ${WORK}/many-windows_00${f2}.raw
                          ${WORK}/many-linux_00${f2}.raw RESULT_VARIABLE same)
  if(NOT same EQUAL 0)
    message(FATAL_ERROR "frame ${f} rendered with others at once differs from the Linux frame")
  endif()
endforeach()
message(STATUS "frames 8-15 on four threads: same as Linux")
