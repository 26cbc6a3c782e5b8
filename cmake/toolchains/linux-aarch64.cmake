# 64-bit ARM Linux build on an x86-64 Debian machine, with clang as a cross
# compiler (Debian: clang, binutils-aarch64-linux-gnu, libc6-dev-arm64-cross,
# libstdc++-N-dev-arm64-cross, libgcc-N-dev-arm64-cross for the release's GCC N). Its programs run
# under user-mode emulation (Debian: qemu-user).
#
# The vrel tool also needs libraries built for aarch64, from Debian's arm64
# architecture (`dpkg --add-architecture arm64`, then libsndfile1-dev:arm64):
# they live in the multiarch folders under /usr, hence the second root below,
# and pkg-config reads only their .pc files.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(CMAKE_C_COMPILER clang)
set(CMAKE_CXX_COMPILER clang++)
set(CMAKE_C_COMPILER_TARGET aarch64-linux-gnu)
set(CMAKE_CXX_COMPILER_TARGET aarch64-linux-gnu)
set(CMAKE_LIBRARY_ARCHITECTURE aarch64-linux-gnu)
set(CMAKE_FIND_ROOT_PATH /usr/aarch64-linux-gnu /)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
# The C library and the C++ runtime come from the cross packages, beside
# their loader, also when Debian's arm64 copies are installed for the tool:
# a loader of one glibc build with the libc of another can hang or crash.
set(CMAKE_CROSSCOMPILING_EMULATOR qemu-aarch64;-L;/usr/aarch64-linux-gnu;-E;LD_LIBRARY_PATH=/usr/aarch64-linux-gnu/lib)
set(ENV{PKG_CONFIG_LIBDIR} /usr/lib/aarch64-linux-gnu/pkgconfig:/usr/share/pkgconfig)
