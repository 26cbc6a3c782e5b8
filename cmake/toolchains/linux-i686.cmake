# 32-bit Linux build on an x86-64 Debian machine (Debian: g++-multilib).
# Its programs run natively where the kernel runs 32-bit x86 code (IA-32
# emulation on), otherwise under user-mode emulation (Debian: qemu-user).
# tests/run-all.sh tries a 32-bit program and sets VREL_I686_EMULATOR to
# match; it is empty for a native run.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR i686)
set(CMAKE_C_COMPILER gcc)
set(CMAKE_CXX_COMPILER g++)
set(CMAKE_C_FLAGS_INIT "-m32 -msse2 -mfpmath=sse")
set(CMAKE_CXX_FLAGS_INIT "-m32 -msse2 -mfpmath=sse")
set(CMAKE_EXE_LINKER_FLAGS_INIT "-m32")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-m32")
set(CMAKE_MODULE_LINKER_FLAGS_INIT "-m32")
set(CMAKE_LIBRARY_ARCHITECTURE i386-linux-gnu)
set(VREL_I686_EMULATOR "qemu-i386;-L;/" CACHE STRING
    "Runs the 32-bit test programs: qemu-i386, or empty where they run natively")
set(CMAKE_CROSSCOMPILING_EMULATOR "${VREL_I686_EMULATOR}")
# The test programs run here even with no emulator.
set(VREL_TESTS_RUN_HERE ON)
