# Removes what `cmake --install` put in place, as its install_manifest.txt
# lists it: run by the uninstall target (`cmake --build <build> --target
# uninstall`), or as
#   cmake -DMANIFEST=<build>/install_manifest.txt -P cmake/uninstall.cmake
# Only the files and links of the list are removed, and the folders that are
# Vrel's alone (the LV2 bundle vrel.lv2 and share/doc/vrel) once they are
# empty: LV2 hosts complain about a bundle folder without its manifest. Other
# folders stay. A file already gone is reported, not an error. The manifest holds
# the last install from that build tree only. DESTDIR, as given to the
# install, goes before each path, as the install put it there.
if(NOT DEFINED MANIFEST)
    message(FATAL_ERROR "uninstall: MANIFEST is not set")
endif()
if(NOT EXISTS "${MANIFEST}")
    message(FATAL_ERROR "uninstall: ${MANIFEST} not found: nothing was installed from this build tree")
endif()

file(STRINGS "${MANIFEST}" installed)
set(removed 0)
set(gone 0)
set(failed "")
set(own_folders "")
foreach(file IN LISTS installed)
    set(file "$ENV{DESTDIR}${file}")
    get_filename_component(folder "${file}" DIRECTORY)
    if(folder MATCHES "/vrel\\.lv2$" OR folder MATCHES "/share/doc/vrel$")
        list(APPEND own_folders "${folder}")
    endif()
    if(IS_SYMLINK "${file}" OR (EXISTS "${file}" AND NOT IS_DIRECTORY "${file}"))
        file(REMOVE "${file}")
        if(IS_SYMLINK "${file}" OR EXISTS "${file}")
            list(APPEND failed "${file}")
        else()
            message(STATUS "Removed ${file}")
            math(EXPR removed "${removed} + 1")
        endif()
    elseif(IS_DIRECTORY "${file}")
        message(STATUS "Left alone (now a folder): ${file}")
    else()
        message(STATUS "Already gone: ${file}")
        math(EXPR gone "${gone} + 1")
    endif()
endforeach()
list(REMOVE_DUPLICATES own_folders)
foreach(folder IN LISTS own_folders)
    if(IS_DIRECTORY "${folder}" AND NOT IS_SYMLINK "${folder}")
        file(GLOB left LIST_DIRECTORIES true "${folder}/*" "${folder}/.*")
        if(NOT left)
            file(REMOVE_RECURSE "${folder}")
            message(STATUS "Removed the empty folder ${folder}")
        endif()
    endif()
endforeach()
message(STATUS "Uninstall: ${removed} removed, ${gone} already gone")
if(failed)
    list(JOIN failed "\n  " failed)
    message(FATAL_ERROR "uninstall: could not remove (run it as the user who installed them, e.g. with sudo):\n  ${failed}")
endif()
