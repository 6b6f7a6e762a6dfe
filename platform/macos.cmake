# The macOS build: the Pleatwise.plugin bundle layout, its identifier, and the system
# libraries the macOS sources use. On a Mac, and in the cross build against our own
# declarations and stubs (macos-sysroot/, one slice of the universal bundle), these are
# the system's frameworks; elsewhere Foundation is GNUstep's and ImageIO/CoreGraphics are
# our stand-in (macos-standin/), so the same .mm sources compile and run.
include(${CMAKE_CURRENT_LIST_DIR}/macos-bundle.cmake)

# Objective-C++ from the same compiler as the C++ (GCC's needs its gobjc++ part).
if(NOT CMAKE_OBJCXX_COMPILER)
  set(CMAKE_OBJCXX_COMPILER ${CMAKE_CXX_COMPILER})
endif()
enable_language(OBJCXX)
set(CMAKE_OBJCXX_VISIBILITY_PRESET hidden)
set(CMAKE_OBJCXX_EXTENSIONS OFF)

# Foundation for the .mm sources.
add_library(pw_foundation INTERFACE)
if(APPLE)
  # The Objective-C runtime by name too: the sources call it (objc_msgSend and friends).
  target_link_libraries(pw_foundation INTERFACE "-framework Foundation" -lobjc)
else()
  find_program(PLEATWISE_GNUSTEP_CONFIG gnustep-config REQUIRED)
  execute_process(COMMAND ${PLEATWISE_GNUSTEP_CONFIG} --objc-flags OUTPUT_VARIABLE gs_flags
                  OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
  separate_arguments(gs_flags UNIX_COMMAND "${gs_flags}")
  # Only what selects GNUstep's runtime and headers; warning and optimisation flags are ours.
  set(gs_defines)
  set(gs_includes)
  foreach(flag IN LISTS gs_flags)
    if(flag MATCHES "^-D(.+)$")
      list(APPEND gs_defines ${CMAKE_MATCH_1})
    elseif(flag MATCHES "^-I(/.+)$")
      if(IS_DIRECTORY ${CMAKE_MATCH_1})
        list(APPEND gs_includes ${CMAKE_MATCH_1})
      endif()
    endif()
  endforeach()
  list(REMOVE_DUPLICATES gs_defines)
  list(REMOVE_DUPLICATES gs_includes)
  # The libraries by name: the Objective-C runtime lives in the compiler's own folder.
  execute_process(COMMAND ${PLEATWISE_GNUSTEP_CONFIG} --base-libs OUTPUT_VARIABLE gs_libs
                  OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
  separate_arguments(gs_libs UNIX_COMMAND "${gs_libs}")
  set(gs_link)
  foreach(flag IN LISTS gs_libs)
    if(flag MATCHES "^-l(.+)$")
      list(APPEND gs_link ${CMAKE_MATCH_1})
    elseif(flag MATCHES "^-L(/.+)$")
      if(IS_DIRECTORY ${CMAKE_MATCH_1})
        list(APPEND gs_link -L${CMAKE_MATCH_1})
      endif()
    endif()
  endforeach()
  target_compile_definitions(pw_foundation INTERFACE $<$<COMPILE_LANGUAGE:OBJCXX>:${gs_defines}>)
  target_compile_options(pw_foundation INTERFACE
    $<$<COMPILE_LANGUAGE:OBJCXX>:-fconstant-string-class=NSConstantString -fexceptions -fobjc-exceptions>)
  # GNUstep's headers are not warning-clean under our flags; they are someone else's code.
  target_include_directories(pw_foundation SYSTEM INTERFACE ${gs_includes})
  target_link_libraries(pw_foundation INTERFACE ${gs_link})
endif()

# ImageIO and CoreGraphics.
if(APPLE)
  add_library(pw_macos_imaging INTERFACE)
  target_link_libraries(pw_macos_imaging INTERFACE "-framework ImageIO" "-framework CoreGraphics"
                                                   "-framework CoreFoundation")
else()
  add_subdirectory(${CMAKE_CURRENT_LIST_DIR}/macos-standin ${CMAKE_BINARY_DIR}/platform/macos-standin)
endif()
