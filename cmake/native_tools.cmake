# A cross build cannot run what it compiles, so the build-time tools (piplgen, picgen,
# rcgen) come from a native build of this same tree, made on the way by the cross build.
# The native build also makes the Linux module and renderer, against which the Windows
# frames are compared, and draws the pictures that the Windows module embeds.
include(ExternalProject)

set(PLEATWISE_NATIVE_BINARY_DIR ${CMAKE_BINARY_DIR}/native CACHE PATH
    "Where the cross build makes its native tools and the Linux module")
set(PLEATWISE_NATIVE_CXX_COMPILER g++ CACHE STRING "C++ compiler of the native build")
set(PLEATWISE_NATIVE_C_COMPILER gcc CACHE STRING "C compiler of the native build")

set(native ${PLEATWISE_NATIVE_BINARY_DIR})
set(PLEATWISE_PIPLGEN ${native}/tools/piplgen/piplgen)
set(PLEATWISE_RCGEN ${native}/tools/rcgen/rcgen)
set(PLEATWISE_NATIVE_MODULE_DIR ${native}/Pleatwise)
set(PLEATWISE_NATIVE_RESOURCES_DIR ${native}/Pleatwise/Resources)
set(PLEATWISE_NATIVE_PICTURES_STAMP ${native}/resources/pictures.stamp)
set(PLEATWISE_NATIVE_PIPL ${native}/Pleatwise/Pleatwise.pipl)
set(PLEATWISE_NATIVE_MODULE ${native}/Pleatwise/Pleatwise.so)
set(PLEATWISE_NATIVE_PROGRAM ${native}/bin/pleatwise)

ExternalProject_Add(pleatwise_native
  SOURCE_DIR ${PROJECT_SOURCE_DIR}
  BINARY_DIR ${native}
  CMAKE_GENERATOR Ninja
  CMAKE_ARGS -DCMAKE_BUILD_TYPE=RelWithDebInfo
             -DCMAKE_CXX_COMPILER=${PLEATWISE_NATIVE_CXX_COMPILER}
             -DCMAKE_C_COMPILER=${PLEATWISE_NATIVE_C_COMPILER}
             -DPLEATWISE_BUILD_TESTS=OFF -DPLEATWISE_BUILD_BENCH=OFF
             -DPLEATWISE_WERROR=${PLEATWISE_WERROR}
  BUILD_COMMAND ${CMAKE_COMMAND} --build ${native} --target piplgen rcgen pleatwise_pictures pleatwise_pipl
                Pleatwise pleatwise
  # The native tree tracks its own sources; asking it every time costs a no-op build.
  BUILD_ALWAYS TRUE
  INSTALL_COMMAND ""
  BUILD_BYPRODUCTS ${PLEATWISE_PIPLGEN} ${PLEATWISE_RCGEN} ${PLEATWISE_NATIVE_PICTURES_STAMP}
                   ${PLEATWISE_NATIVE_PIPL} ${PLEATWISE_NATIVE_MODULE} ${PLEATWISE_NATIVE_PROGRAM}
  USES_TERMINAL_BUILD TRUE)
