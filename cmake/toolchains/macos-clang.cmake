# Cross build of one slice of the macOS bundle with Debian's clang and ld64.lld, against
# our own declarations and library stubs in platform/macos-sysroot (laid out as a Mac's
# system root, so the compiler and the linker find them where a Mac build finds the
# system's). PLEATWISE_MACOS_ARCH picks the slice: arm64 (macOS 11, the first with that
# processor) or x86_64 (macOS 10.15).
set(CMAKE_SYSTEM_NAME Darwin)
if(NOT PLEATWISE_MACOS_ARCH)
  set(PLEATWISE_MACOS_ARCH arm64)
endif()
set(CMAKE_SYSTEM_PROCESSOR ${PLEATWISE_MACOS_ARCH})
set(CMAKE_OSX_ARCHITECTURES ${PLEATWISE_MACOS_ARCH} CACHE STRING "" FORCE)
if(PLEATWISE_MACOS_ARCH STREQUAL "arm64")
  set(CMAKE_OSX_DEPLOYMENT_TARGET 11.0 CACHE STRING "" FORCE)
else()
  set(CMAKE_OSX_DEPLOYMENT_TARGET 10.15 CACHE STRING "" FORCE)
endif()
set(PLEATWISE_MACOS_TRIPLE ${PLEATWISE_MACOS_ARCH}-apple-macos${CMAKE_OSX_DEPLOYMENT_TARGET})
get_filename_component(PLEATWISE_MACOS_SYSROOT ${CMAKE_CURRENT_LIST_DIR}/../../platform/macos-sysroot ABSOLUTE)
set(CMAKE_OSX_SYSROOT ${PLEATWISE_MACOS_SYSROOT} CACHE PATH "" FORCE)

find_program(PLEATWISE_MACOS_CLANG NAMES clang clang-14 REQUIRED)
find_program(PLEATWISE_MACOS_CLANGXX NAMES clang++ clang++-14 REQUIRED)
set(CMAKE_C_COMPILER ${PLEATWISE_MACOS_CLANG})
set(CMAKE_CXX_COMPILER ${PLEATWISE_MACOS_CLANGXX})
set(CMAKE_OBJCXX_COMPILER ${PLEATWISE_MACOS_CLANGXX})
set(CMAKE_C_COMPILER_TARGET ${PLEATWISE_MACOS_TRIPLE})
set(CMAKE_CXX_COMPILER_TARGET ${PLEATWISE_MACOS_TRIPLE})
set(CMAKE_OBJCXX_COMPILER_TARGET ${PLEATWISE_MACOS_TRIPLE})
find_program(CMAKE_AR NAMES llvm-ar llvm-ar-14 REQUIRED)
find_program(CMAKE_RANLIB NAMES llvm-ranlib llvm-ranlib-14 REQUIRED)
find_program(CMAKE_INSTALL_NAME_TOOL NAMES llvm-install-name-tool llvm-install-name-tool-14)

# The Mac's C++ library (libc++, dynamic), the Mac's linker format. The default libraries
# are named by hand: the compiler would otherwise add its own runtime archive for Darwin,
# which Debian does not ship and which the effect does not need.
set(CMAKE_CXX_FLAGS_INIT "-stdlib=libc++")
set(CMAKE_OBJCXX_FLAGS_INIT "-stdlib=libc++")
foreach(kind EXE SHARED MODULE)
  set(CMAKE_${kind}_LINKER_FLAGS_INIT "-fuse-ld=lld -nodefaultlibs")
endforeach()
# An ad-hoc code signature on both slices, as a Mac's own build signs to run locally:
# Apple silicon refuses unsigned code, and the linker signs only arm64 unless asked.
string(APPEND CMAKE_MODULE_LINKER_FLAGS_INIT " -Wl,-adhoc_codesign")
set(CMAKE_C_STANDARD_LIBRARIES "-lSystem")
set(CMAKE_CXX_STANDARD_LIBRARIES "-lc++ -lSystem")
set(CMAKE_OBJCXX_STANDARD_LIBRARIES "-lc++ -lSystem")

# Compiler checks build a static library: linking a program would need more of the system
# than the bundle does.
set(CMAKE_TRY_COMPILE_TARGET_TYPE STATIC_LIBRARY)

# Nothing of the build machine's libraries or headers may be found for the Mac.
set(CMAKE_FIND_ROOT_PATH ${PLEATWISE_MACOS_SYSROOT})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
