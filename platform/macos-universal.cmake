# The universal Pleatwise.plugin for the Mac, cross-built here: each processor's slice is
# a cross build of the module alone (PLEATWISE_MACOS_SLICE, with the toolchain
# cmake/toolchains/macos-clang.cmake), against our own declarations and library stubs in
# macos-sysroot/. This build joins the slices with llvm-lipo, puts the same resources into
# the bundle as every macOS build does, packs it, and checks it statically: a Mach-O
# cannot run here (the GNUstep build, `macos` preset, runs the same sources).
if(PLEATWISE_MACOS_SLICE)
  # One slice: the module, from the same source list as every macOS build (src/).
  # pthreads are part of libSystem, so there is nothing to look for.
  set(CMAKE_HAVE_LIBC_PTHREAD 1 CACHE INTERNAL "pthreads in libSystem")
  include(${CMAKE_CURRENT_LIST_DIR}/macos.cmake)
  add_subdirectory(hostsdk)
  add_subdirectory(src)
  # The linker reads the stubs by -framework and -l, which the build does not track.
  file(GLOB_RECURSE stubs CONFIGURE_DEPENDS ${PLEATWISE_MACOS_SYSROOT}/*.tbd)
  set_property(TARGET Pleatwise APPEND PROPERTY LINK_DEPENDS ${stubs})
  return()
endif()

include(${CMAKE_CURRENT_LIST_DIR}/macos-bundle.cmake)
include(ExternalProject)
find_program(PLEATWISE_LIPO NAMES llvm-lipo llvm-lipo-14 REQUIRED)

set(PLEATWISE_MACOS_ARCHS arm64 x86_64)
set(PLEATWISE_MACOS_SLICE_JOBS 4 CACHE STRING "Parallel jobs of each slice's build")
set(slices)
foreach(arch IN LISTS PLEATWISE_MACOS_ARCHS)
  set(dir ${CMAKE_BINARY_DIR}/slice-${arch})
  set(slice ${dir}/Pleatwise.plugin/Contents/MacOS/Pleatwise)
  # Release without debug information: a Mach-O keeps debug information in the object
  # files and would carry their build-machine paths instead.
  ExternalProject_Add(pleatwise_slice_${arch}
    SOURCE_DIR ${PROJECT_SOURCE_DIR}
    BINARY_DIR ${dir}
    CMAKE_GENERATOR Ninja
    CMAKE_ARGS -DCMAKE_TOOLCHAIN_FILE=${PROJECT_SOURCE_DIR}/cmake/toolchains/macos-clang.cmake
               -DPLEATWISE_MACOS_ARCH=${arch} -DPLEATWISE_MACOS_SLICE=ON -DCMAKE_BUILD_TYPE=Release
               -DPLEATWISE_WERROR=${PLEATWISE_WERROR}
    BUILD_COMMAND ${CMAKE_COMMAND} --build ${dir} --target Pleatwise --parallel ${PLEATWISE_MACOS_SLICE_JOBS}
    # The slice's tree tracks its own sources; asking it every time costs a no-op build.
    BUILD_ALWAYS TRUE
    INSTALL_COMMAND ""
    BUILD_BYPRODUCTS ${slice}
    USES_TERMINAL_BUILD TRUE)
  list(APPEND slices ${slice})
endforeach()

# Contents/MacOS/Pleatwise: both slices in one file. The arm64 slice was signed ad hoc by
# the linker; joining them leaves each slice's bytes, and so its signature, as they are.
set(PLEATWISE_MACOS_EXECUTABLE ${PLEATWISE_MODULE_DIR}/Pleatwise)
add_custom_command(
  OUTPUT ${PLEATWISE_MACOS_EXECUTABLE}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${PLEATWISE_MODULE_DIR}
  COMMAND ${PLEATWISE_LIPO} -create ${slices} -output ${PLEATWISE_MACOS_EXECUTABLE}
  DEPENDS ${slices} pleatwise_slice_arm64 pleatwise_slice_x86_64
  COMMENT "Joining the arm64 and x86_64 slices into Pleatwise.plugin/Contents/MacOS/Pleatwise"
  VERBATIM)
add_custom_target(Pleatwise ALL DEPENDS ${PLEATWISE_MACOS_EXECUTABLE})

# The bundle's resources, written the way every macOS build writes them, with the two
# tools they need built here. This outer build adds no src/, so the one target the picture
# generator takes from it, the header-only picture inventory, is declared here.
add_library(pw_picture_inventory INTERFACE)
target_include_directories(pw_picture_inventory INTERFACE ${PROJECT_SOURCE_DIR}/src)
add_subdirectory(tools/piplgen)
add_subdirectory(tools/picgen)
add_subdirectory(resources)
include(${PROJECT_SOURCE_DIR}/cmake/dist.cmake)

if(PLEATWISE_BUILD_TESTS)
  enable_testing()
  add_subdirectory(tests/macos-universal)
endif()
