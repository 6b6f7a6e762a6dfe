# Where Pleatwise.aex takes its pictures from, seen in rendered frames. The full module
# alone in a folder (no Resources anywhere near) renders the paper: the embedded pictures
# suffice. A module built without three pictures renders without paper when they are
# nowhere, and exactly the full module's frame when they are found as files: beside it,
# three levels up in a folder named Pleatwise, or one level up past an empty file.
set(root ${WORK}/fallback)
file(REMOVE_RECURSE ${root})
set(omitted paper.jpg RectSequence/KAVO_Rect_003.png RectSequence/KAVO_Rect_M_005.png)

function(render module out)
  execute_process(COMMAND ${WINE} ${WIN_PROGRAM} render demo:standard@192x108 -o Z:${out}_%04d.raw --frames 12
                          --module Z:${module} --threads 2
                  RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0 OR NOT EXISTS ${out}_0012.raw)
    message(FATAL_ERROR "rendering through ${module} failed (${rc})")
  endif()
endfunction()

function(expect_same a b what)
  execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files ${a}_0012.raw ${b}_0012.raw RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "${what}: the frame differs from the full module's")
  endif()
  message(STATUS "${what}: same frame as the full module")
endfunction()

function(place_pictures resources)
  foreach(p IN LISTS omitted)
    get_filename_component(dir ${resources}/${p} DIRECTORY)
    file(MAKE_DIRECTORY ${dir})
    file(COPY_FILE ${NATIVE_RESOURCES}/${p} ${resources}/${p})
  endforeach()
endfunction()

function(place_module module dir)
  file(MAKE_DIRECTORY ${dir})
  get_filename_component(name ${module} NAME)
  file(COPY_FILE ${module} ${dir}/${name})
endfunction()

get_filename_component(full_name ${FULL_MODULE} NAME)
get_filename_component(partial_name ${PARTIAL_MODULE} NAME)

# The full module alone.
place_module(${FULL_MODULE} ${root}/full)
render(${root}/full/${full_name} ${root}/full-frame)

# The full module beside a Resources folder of wrong pictures: the embedded ones win.
place_module(${FULL_MODULE} ${root}/decoy)
file(MAKE_DIRECTORY ${root}/decoy/Resources/RectSequence)
file(GLOB decoys RELATIVE ${NATIVE_RESOURCES}/RectSequence ${NATIVE_RESOURCES}/RectSequence/*.png)
foreach(d IN LISTS decoys)
  file(COPY_FILE ${NATIVE_RESOURCES}/RectSequence-2/KAVO-2_Rect_0003.png ${root}/decoy/Resources/RectSequence/${d})
endforeach()
file(COPY_FILE ${NATIVE_RESOURCES}/RectSequence-2/KAVO-2_Rect_0003.png ${root}/decoy/Resources/paper.jpg)
render(${root}/decoy/${full_name} ${root}/decoy-frame)
expect_same(${root}/full-frame ${root}/decoy-frame "full module beside other pictures")

# The partial module with its pictures nowhere: the sequence fails and the layer shows.
place_module(${PARTIAL_MODULE} ${root}/none)
render(${root}/none/${partial_name} ${root}/none-frame)
execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files ${root}/full-frame_0012.raw ${root}/none-frame_0012.raw
                RESULT_VARIABLE rc)
if(rc EQUAL 0)
  message(FATAL_ERROR "a module short of pictures rendered the paper anyway")
endif()

# Beside the module.
place_module(${PARTIAL_MODULE} ${root}/beside)
place_pictures(${root}/beside/Resources)
render(${root}/beside/${partial_name} ${root}/beside-frame)
expect_same(${root}/full-frame ${root}/beside-frame "pictures in Resources beside the module")

# Three levels up, in Pleatwise/Resources (the fifth base).
place_module(${PARTIAL_MODULE} ${root}/up/a/b/c)
place_pictures(${root}/up/Pleatwise/Resources)
render(${root}/up/a/b/c/${partial_name} ${root}/up-frame)
expect_same(${root}/full-frame ${root}/up-frame "pictures three levels up in Pleatwise/Resources")

# An empty paper.jpg beside the module is skipped for the real one a level up.
place_module(${PARTIAL_MODULE} ${root}/empty/m)
place_pictures(${root}/empty/m/Resources)
file(WRITE ${root}/empty/m/Resources/paper.jpg "")
file(MAKE_DIRECTORY ${root}/empty/Resources)
file(COPY_FILE ${NATIVE_RESOURCES}/paper.jpg ${root}/empty/Resources/paper.jpg)
render(${root}/empty/m/${partial_name} ${root}/empty-frame)
expect_same(${root}/full-frame ${root}/empty-frame "an empty file skipped for the next base")
