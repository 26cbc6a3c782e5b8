# Shared part of the Windows cross builds with mingw-w64 (Debian: mingw-w64).
# The including file sets VREL_MINGW_ARCH (x86_64 or i686) first. The POSIX
# thread variant of the compilers gives the tests std::thread.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR ${VREL_MINGW_ARCH})
set(triple ${VREL_MINGW_ARCH}-w64-mingw32)
set(CMAKE_C_COMPILER ${triple}-gcc-posix)
set(CMAKE_CXX_COMPILER ${triple}-g++-posix)
set(CMAKE_RC_COMPILER ${triple}-windres)
set(CMAKE_FIND_ROOT_PATH /usr/${triple})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
# Programs carry their runtimes, so Wine needs no DLLs but its own.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")
