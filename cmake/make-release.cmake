# Makes the release archives from the finished builds:
#   dist/vrel-VERSION-linux-x86_64.tar.gz   Vrel.so, the vrel.lv2 bundle, the vrel
#                                           tool
#   dist/vrel-VERSION-linux-aarch64.tar.gz  Vrel.so, the vrel.lv2 bundle, the vrel
#                                           tool if that build made it
#   dist/vrel-VERSION-linux-i686.tar.gz     Vrel.so, the vrel.lv2 bundle if that
#                                           build made it
#   dist/vrel-VERSION-windows.zip           x64/Vrel.dll, x86/Vrel.dll
# each with README.md, CHANGELOG.md, LICENSE and the docs/ folder the README
# links to (its pages, figures and pictures; not the script that refreshes
# the figures, which needs the source tree).
# The Linux plug-ins are checked first: they must need nothing newer than
# glibc 2.17 and no C++ runtime (tests/check_elf_needs.sh).
# Run by the release_archives target, or:
#   cmake -DVERSION=1.0.0 -DSOURCE=. -DLINUX_DIR=build/release -DAARCH64_DIR=build/linux-aarch64
#         -DI686_DIR=build/linux-i686 -DWIN64_DIR=build/windows-x64 -DWIN32_DIR=build/windows-x86
#         -DOUT=dist -P cmake/make-release.cmake
foreach(var VERSION SOURCE LINUX_DIR AARCH64_DIR I686_DIR WIN64_DIR WIN32_DIR OUT)
    if(NOT DEFINED ${var})
        message(FATAL_ERROR "make-release: ${var} is not set")
    endif()
endforeach()
# The aarch64 build makes the tool unless it was configured without it
# (VREL_BUILD_CLI=OFF, when Debian's arm64 libraries are not installed): a
# tool left over from an earlier configuration is not packed.
set(aarch64_files ${AARCH64_DIR}/Vrel.so)
if(EXISTS ${AARCH64_DIR}/CMakeCache.txt)
    file(STRINGS ${AARCH64_DIR}/CMakeCache.txt aarch64_cli REGEX "^VREL_BUILD_CLI:BOOL=")
    if(aarch64_cli MATCHES "=(ON|TRUE|1)$")
        list(APPEND aarch64_files ${AARCH64_DIR}/vrel)
    endif()
endif()
set(docs ${SOURCE}/README.md ${SOURCE}/CHANGELOG.md ${SOURCE}/LICENSE)
foreach(file ${LINUX_DIR}/Vrel.so ${LINUX_DIR}/vrel ${aarch64_files} ${I686_DIR}/Vrel.so ${WIN64_DIR}/Vrel.dll
             ${WIN32_DIR}/Vrel.dll ${docs})
    if(NOT EXISTS ${file})
        message(FATAL_ERROR "make-release: ${file} is missing; build its preset first")
    endif()
endforeach()

# Each Linux build's LV2 bundle, where that build made one.
foreach(dir LINUX_DIR AARCH64_DIR I686_DIR)
    set(${dir}_lv2 "")
    if(EXISTS ${${dir}}/lib/lv2/vrel.lv2/manifest.ttl)
        set(${dir}_lv2 ${${dir}}/lib/lv2/vrel.lv2)
    endif()
endforeach()

# The Linux plug-ins run on old systems: nothing newer than glibc 2.17 and no
# C++ runtime needed. A build configured otherwise (VREL_STATIC_RUNTIME OFF,
# a sanitizer build) is not packed.
foreach(plugin ${LINUX_DIR}/Vrel.so ${AARCH64_DIR}/Vrel.so ${I686_DIR}/Vrel.so)
    get_filename_component(dir ${plugin} DIRECTORY)
    set(plugins ${plugin})
    if(EXISTS ${dir}/lib/lv2/vrel.lv2/manifest.ttl)
        list(APPEND plugins ${dir}/lib/lv2/vrel.lv2/vrel.so)
    endif()
    foreach(file ${plugins})
        execute_process(COMMAND bash ${SOURCE}/tests/check_elf_needs.sh readelf ${file}
                        OUTPUT_VARIABLE needs ERROR_VARIABLE needs RESULT_VARIABLE rc)
        if(NOT rc EQUAL 0)
            message(FATAL_ERROR "make-release: ${file} would not load on older systems:\n${needs}")
        endif()
    endforeach()
endforeach()

set(stage ${OUT}/stage)
file(REMOVE_RECURSE ${stage})
set(linux vrel-${VERSION}-linux-x86_64)
set(aarch64 vrel-${VERSION}-linux-aarch64)
set(i686 vrel-${VERSION}-linux-i686)
set(windows vrel-${VERSION}-windows)
file(MAKE_DIRECTORY ${stage}/${linux} ${stage}/${aarch64} ${stage}/${i686} ${stage}/${windows}/x64
     ${stage}/${windows}/x86)
file(COPY ${LINUX_DIR}/Vrel.so ${LINUX_DIR}/vrel ${LINUX_DIR_lv2} ${docs} DESTINATION ${stage}/${linux})
file(COPY ${aarch64_files} ${AARCH64_DIR_lv2} ${docs} DESTINATION ${stage}/${aarch64})
file(COPY ${I686_DIR}/Vrel.so ${I686_DIR_lv2} ${docs} DESTINATION ${stage}/${i686})
file(COPY ${WIN64_DIR}/Vrel.dll DESTINATION ${stage}/${windows}/x64)
file(COPY ${WIN32_DIR}/Vrel.dll DESTINATION ${stage}/${windows}/x86)
file(COPY ${docs} DESTINATION ${stage}/${windows})
foreach(archive ${linux} ${aarch64} ${i686} ${windows})
    file(COPY ${SOURCE}/docs DESTINATION ${stage}/${archive} PATTERN "*.sh" EXCLUDE)
endforeach()

execute_process(COMMAND ${CMAKE_COMMAND} -E tar czf ${OUT}/${linux}.tar.gz ${linux}
                WORKING_DIRECTORY ${stage} RESULT_VARIABLE rc1)
execute_process(COMMAND ${CMAKE_COMMAND} -E tar czf ${OUT}/${aarch64}.tar.gz ${aarch64}
                WORKING_DIRECTORY ${stage} RESULT_VARIABLE rc2)
execute_process(COMMAND ${CMAKE_COMMAND} -E tar czf ${OUT}/${i686}.tar.gz ${i686}
                WORKING_DIRECTORY ${stage} RESULT_VARIABLE rc4)
execute_process(COMMAND ${CMAKE_COMMAND} -E tar cf ${OUT}/${windows}.zip --format=zip ${windows}
                WORKING_DIRECTORY ${stage} RESULT_VARIABLE rc3)
file(REMOVE_RECURSE ${stage})
if(NOT rc1 EQUAL 0 OR NOT rc2 EQUAL 0 OR NOT rc3 EQUAL 0 OR NOT rc4 EQUAL 0)
    message(FATAL_ERROR "make-release: packing failed")
endif()
message(STATUS "release archives: ${OUT}/${linux}.tar.gz ${OUT}/${aarch64}.tar.gz ${OUT}/${i686}.tar.gz "
               "${OUT}/${windows}.zip")
