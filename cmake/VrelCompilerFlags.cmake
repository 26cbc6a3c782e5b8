# Floating point: Vrel's output is bit-exact, so no contraction of a multiply
# and an add into one fused operation (it skips a rounding), no fast-math, and
# on 32-bit x86 SSE2 arithmetic instead of x87's extended precision.
add_compile_options(-ffp-contract=off -fno-fast-math -Wall -Wextra)
if(CMAKE_SYSTEM_PROCESSOR MATCHES "^(i[3-6]86|x86)$" OR
   (CMAKE_SIZEOF_VOID_P EQUAL 4 AND CMAKE_SYSTEM_PROCESSOR MATCHES "^(x86_64|AMD64|i[3-6]86)$"))
    add_compile_options(-msse2 -mfpmath=sse)
endif()

# Sanitizer builds: every target, tests and tools included, stops at the first
# report.
if(VREL_SANITIZE STREQUAL "address")
    set(vrel_sanitize_flags -fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer)
elseif(VREL_SANITIZE STREQUAL "thread")
    set(vrel_sanitize_flags -fsanitize=thread -fno-omit-frame-pointer)
elseif(NOT VREL_SANITIZE STREQUAL "")
    message(FATAL_ERROR "VREL_SANITIZE must be empty, address or thread")
endif()
if(vrel_sanitize_flags)
    add_compile_options(${vrel_sanitize_flags} -g)
    add_link_options(${vrel_sanitize_flags})
endif()

# The loadable plug-in: the C++ runtime linked in, so a host built against
# another libstdc++ still loads it; every symbol resolved at link time; and
# nothing exported but `main`.
function(vrel_configure_plugin target)
    if(VREL_STATIC_RUNTIME)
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
            -Wl,--version-script=${PROJECT_SOURCE_DIR}/cmake/Vrel.map)
        set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS ${PROJECT_SOURCE_DIR}/cmake/Vrel.map)
    endif()
endfunction()
