# Cross build for 32-bit Windows; test programs run under Wine's 32-bit loader
# (Debian: wine32:i386), which needs a kernel that runs 32-bit x86 code.
# Where either is missing, wine-run.sh reports the tests as skipped (exit
# 77) with the reason, or fails them when VREL_REQUIRE_WINE32=1 is set.
set(VREL_MINGW_ARCH i686)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-w64.cmake)
set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_CURRENT_LIST_DIR}/../wine-run.sh;wine)
# Every float computation of the build in SSE2, none in x87.
set(CMAKE_C_FLAGS_INIT "-msse2 -mfpmath=sse")
set(CMAKE_CXX_FLAGS_INIT "-msse2 -mfpmath=sse")
