# WebAssembly for the browser build, with Debian's emscripten (package
# emscripten). Its CMake platform file says "x86" for the processor unless
# told otherwise; WebAssembly is none of the processors the flags and the
# vector sine test for, so it gets its own name.
set(EMSCRIPTEN_SYSTEM_PROCESSOR wasm32)
set(vrel_emscripten_root "$ENV{EMSCRIPTEN}")
if(NOT vrel_emscripten_root)
    set(vrel_emscripten_root /usr/share/emscripten)
endif()
include(${vrel_emscripten_root}/cmake/Modules/Platform/Emscripten.cmake)

