# Cross build for 32-bit Windows. Nothing on these machines runs its programs.
set(VREL_MINGW_ARCH i686)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-w64.cmake)
