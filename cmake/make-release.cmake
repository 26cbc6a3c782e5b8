# Makes the release archives from the finished builds:
#   dist/vrel-VERSION-linux-x86_64.tar.gz  Vrel.so, the vrel tool, README.md
#   dist/vrel-VERSION-windows.zip          x64/Vrel.dll, x86/Vrel.dll, README.md
# Run by the release_archives target, or:
#   cmake -DVERSION=1.0.0 -DSOURCE=. -DLINUX_DIR=build/release -DWIN64_DIR=build/windows-x64
#         -DWIN32_DIR=build/windows-x86 -DOUT=dist -P cmake/make-release.cmake
foreach(var VERSION SOURCE LINUX_DIR WIN64_DIR WIN32_DIR OUT)
    if(NOT DEFINED ${var})
        message(FATAL_ERROR "make-release: ${var} is not set")
    endif()
endforeach()
foreach(file ${LINUX_DIR}/Vrel.so ${LINUX_DIR}/vrel ${WIN64_DIR}/Vrel.dll ${WIN32_DIR}/Vrel.dll)
    if(NOT EXISTS ${file})
        message(FATAL_ERROR "make-release: ${file} is missing; build its preset first")
    endif()
endforeach()

set(stage ${OUT}/stage)
file(REMOVE_RECURSE ${stage})
set(linux vrel-${VERSION}-linux-x86_64)
set(windows vrel-${VERSION}-windows)
file(MAKE_DIRECTORY ${stage}/${linux} ${stage}/${windows}/x64 ${stage}/${windows}/x86)
file(COPY ${LINUX_DIR}/Vrel.so ${LINUX_DIR}/vrel ${SOURCE}/README.md DESTINATION ${stage}/${linux})
file(COPY ${WIN64_DIR}/Vrel.dll DESTINATION ${stage}/${windows}/x64)
file(COPY ${WIN32_DIR}/Vrel.dll DESTINATION ${stage}/${windows}/x86)
file(COPY ${SOURCE}/README.md DESTINATION ${stage}/${windows})

execute_process(COMMAND ${CMAKE_COMMAND} -E tar czf ${OUT}/${linux}.tar.gz ${linux}
                WORKING_DIRECTORY ${stage} RESULT_VARIABLE rc1)
execute_process(COMMAND ${CMAKE_COMMAND} -E tar cf ${OUT}/${windows}.zip --format=zip ${windows}
                WORKING_DIRECTORY ${stage} RESULT_VARIABLE rc2)
file(REMOVE_RECURSE ${stage})
if(NOT rc1 EQUAL 0 OR NOT rc2 EQUAL 0)
    message(FATAL_ERROR "make-release: packing failed")
endif()
message(STATUS "release archives: ${OUT}/${linux}.tar.gz ${OUT}/${windows}.zip")
