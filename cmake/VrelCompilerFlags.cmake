# The flags every Vrel target builds with, as one interface target that the
# libraries pass on to whatever links them (vrel_math, vrel_loader) and that
# the remaining targets link themselves.
add_library(vrel_flags INTERFACE)

# Floating point: Vrel's output is bit-exact, so no contraction of a multiply
# and an add into one fused operation (it skips a rounding), no fast-math, and
# on 32-bit x86 SSE2 arithmetic instead of x87's extended precision (the
# 32-bit toolchain files also set it for code that is not Vrel's own).
target_compile_options(vrel_flags INTERFACE -ffp-contract=off -fno-fast-math -Wall -Wextra)
# A switch over an enumeration without a case for each value (and no default)
# is an error: a value added later has to be handled where it is switched on
# (the kernels a CPU runs, for one).
target_compile_options(vrel_flags INTERFACE -Werror=switch)
# The lane types of the DSP steps are always inlined, never passed between
# functions, so GCC's note about their calling convention does not apply.
target_compile_options(vrel_flags INTERFACE $<$<CXX_COMPILER_ID:GNU>:-Wno-psabi>)
if(CMAKE_SYSTEM_PROCESSOR MATCHES "^(i[3-6]86|x86)$" OR
   (CMAKE_SIZEOF_VOID_P EQUAL 4 AND CMAKE_SYSTEM_PROCESSOR MATCHES "^(x86_64|AMD64|i[3-6]86)$"))
    target_compile_options(vrel_flags INTERFACE -msse2 -mfpmath=sse)
endif()

# Sanitizer builds: every Vrel target, tests and tools included, stops at the
# first report.
if(VREL_SANITIZE STREQUAL "address")
    set(vrel_sanitize_flags -fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer)
elseif(VREL_SANITIZE STREQUAL "thread")
    set(vrel_sanitize_flags -fsanitize=thread -fno-omit-frame-pointer)
elseif(NOT VREL_SANITIZE STREQUAL "")
    message(FATAL_ERROR "VREL_SANITIZE must be empty, address or thread")
endif()
if(vrel_sanitize_flags)
    target_compile_options(vrel_flags INTERFACE ${vrel_sanitize_flags} -g)
    target_link_options(vrel_flags INTERFACE ${vrel_sanitize_flags})
endif()

# The Linux plug-ins link no C++ runtime at all: no libstdc++ of the build
# machine's generation to need on older systems, and nothing a static copy of
# one leaves behind (its exception pool) when a host unloads the library. Their
# code builds without exceptions and run-time type information, and
# vst2/bare_runtime.cpp gives the allocation functions over malloc and free.
# Sanitizer builds (VREL_STATIC_RUNTIME OFF) link the system's libstdc++, which
# the sanitizers' own runtimes need; the Windows DLLs link theirs statically.
if(VREL_STATIC_RUNTIME AND NOT WIN32 AND VREL_SANITIZE STREQUAL "")
    set(VREL_BARE_RUNTIME ON)
else()
    set(VREL_BARE_RUNTIME OFF)
endif()

# Code that goes into a plug-in library: in a bare-runtime build, compiled
# without exceptions and run-time type information.
function(vrel_plugin_code target)
    if(VREL_BARE_RUNTIME)
        target_compile_options(${target} PRIVATE -fno-exceptions -fno-rtti)
    endif()
endfunction()

# The loadable plug-in: every symbol resolved at link time, nothing exported
# but its entry point (the version script), and no C++ library on the link
# line where the runtime is bare (the C library, libm and libgcc's static
# helpers only: a C++ runtime symbol the code starts to need fails the link). Elsewhere
# the C++ runtime linked in, so a host built against another libstdc++ still
# loads it.
function(vrel_configure_plugin target version_script)
    if(VREL_BARE_RUNTIME)
        vrel_plugin_code(${target})
        target_sources(${target} PRIVATE ${PROJECT_SOURCE_DIR}/vst2/bare_runtime.cpp)
        # The libraries in link order, the C ones last: libm's fmod and the
        # like, libgcc's CPU detection and arithmetic helpers.
        target_link_options(${target} PRIVATE -nodefaultlibs)
        target_link_libraries(${target} PRIVATE vrel_engine vrel_math m c gcc)
    elseif(VREL_STATIC_RUNTIME)
        target_link_options(${target} PRIVATE -static-libstdc++ -static-libgcc)
    endif()
    if(WIN32)
        target_sources(${target} PRIVATE ${PROJECT_SOURCE_DIR}/cmake/Vrel.def)
        if(VREL_STATIC_RUNTIME)
            target_link_options(${target} PRIVATE -static)
        endif()
    else()
        target_link_options(${target} PRIVATE
            -Wl,--no-undefined
            -Wl,--version-script=${version_script})
        set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS ${version_script})
    endif()
endfunction()

# The vector sine: one object per instruction set, chosen at run time: SSE2,
# AVX2 and AVX-512 on x86-64, NEON on 64-bit ARM, in builds that have xsimd.
# Other builds take the plain sine.
function(vrel_add_vector_sine target)
    set(dir ${PROJECT_SOURCE_DIR}/engine)
    if(CMAKE_SIZEOF_VOID_P EQUAL 8 AND CMAKE_SYSTEM_PROCESSOR MATCHES "^(x86_64|AMD64|amd64)$")
        set(sets sse2 avx2 avx512)
        set(definition VREL_VECTOR_SINE_X86)
    elseif(CMAKE_SYSTEM_PROCESSOR MATCHES "^(aarch64|arm64|ARM64)$")
        set(sets neon)
        set(definition VREL_VECTOR_SINE_NEON)
    else()
        return()
    endif()
    # xsimd is headers only, the same for every target: a cross build uses the
    # build machine's copy, through a folder that holds nothing else. A cached
    # folder that lost its headers is looked for again (as a missing one is),
    # so the tree follows the installed packages.
    if(XSIMD_INCLUDE_DIR AND NOT EXISTS "${XSIMD_INCLUDE_DIR}/xsimd/xsimd.hpp")
        unset(XSIMD_INCLUDE_DIR CACHE)
    endif()
    find_path(XSIMD_INCLUDE_DIR xsimd/xsimd.hpp NO_CMAKE_FIND_ROOT_PATH)
    if(NOT XSIMD_INCLUDE_DIR)
        message(WARNING "xsimd not found (Debian: libxsimd-dev): the plug-in takes the plain sine")
        return()
    endif()
    set(shim ${PROJECT_BINARY_DIR}/xsimd-include)
    file(MAKE_DIRECTORY ${shim})
    file(CREATE_LINK ${XSIMD_INCLUDE_DIR}/xsimd ${shim}/xsimd SYMBOLIC)
    target_include_directories(${target} PRIVATE ${shim})
    target_compile_definitions(${target} PRIVATE ${definition})
    # Conversions between float and double vectorise without changing a bit.
    # GCC 12 warns falsely inside its own AVX-512 headers.
    set(common -O3 $<$<CXX_COMPILER_ID:GNU>:-Wno-maybe-uninitialized$<SEMICOLON>-Wno-uninitialized>)
    # GCC 12's basic-block vectoriser miscompiles the pre-filter's recurrence
    # in one of the kernels (the one-input AVX-512 loop, built for
    # ThreadSanitizer): it gathers a run of the filter's outputs into one
    # vector store and computes them again there from the frames before
    # unrounded, skipping the rounding to float between frames (one or two
    # ulps off). GCC 14 builds the same code right; before it the kernels
    # build without that pass (the loop vectoriser stays on, and the speed
    # table shows 1% or less between the two).
    if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 14)
        list(APPEND common -fno-tree-slp-vectorize)
    endif()
    if(VREL_BARE_RUNTIME)
        # xsimd's aligned allocator (unused here) throws, which clang refuses
        # to compile without exceptions (GCC only minds the templates it
        # instantiates). The kernels throw nothing and catch nothing: a
        # runtime need from them would still fail the plug-in's link.
        list(APPEND common $<$<CXX_COMPILER_ID:Clang>:-fexceptions>)
    endif()
    if(MINGW)
        # GCC cannot align the stack for 32- and 64-byte vectors on Windows.
        list(APPEND common -Wa,-muse-unaligned-vector-move)
    endif()
    set(flags_sse2 -msse2)
    set(flags_avx2 -mavx2 -mfma)
    # xsimd 13 takes AVX512DQ to imply AVX512CD, as every CPU with DQ has it.
    set(flags_avx512 -mavx512f -mavx512cd -mavx512dq -mavx2 -mfma)
    set(flags_neon "")  # every AArch64 CPU has NEON with double lanes
    foreach(set IN LISTS sets)
        target_sources(${target} PRIVATE ${dir}/kernels_${set}.cpp)
        set_source_files_properties(${dir}/kernels_${set}.cpp PROPERTIES
            COMPILE_OPTIONS "${common};${flags_${set}}")
    endforeach()
endfunction()
