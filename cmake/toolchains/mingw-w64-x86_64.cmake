# Cross build for 64-bit Windows with Debian's MinGW-w64, posix-thread variant (so that
# std::thread and std::call_once work). The C++ runtime and winpthreads are linked
# statically: the plug-in and the programs need no DLL beyond Windows' own.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(PLEATWISE_MINGW_TRIPLE x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${PLEATWISE_MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${PLEATWISE_MINGW_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${PLEATWISE_MINGW_TRIPLE}-windres)
set(CMAKE_OBJDUMP ${PLEATWISE_MINGW_TRIPLE}-objdump)

set(CMAKE_FIND_ROOT_PATH /usr/${PLEATWISE_MINGW_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# -static keeps libstdc++, libgcc and winpthreads out of the import table.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-static")
set(CMAKE_MODULE_LINKER_FLAGS_INIT "-static")

# Windows programs built here run under Wine: tests, test discovery and the renderer.
find_program(PLEATWISE_WINE NAMES wine wine64)
if(PLEATWISE_WINE)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${PLEATWISE_WINE})
endif()
