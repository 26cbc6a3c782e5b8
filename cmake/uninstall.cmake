# Removes what `cmake --install` put in place, as its install_manifest.txt
# lists it: run by the uninstall target (`cmake --build <build> --target
# uninstall`), or as
#   cmake -DMANIFEST=<build>/install_manifest.txt -P cmake/uninstall.cmake
# Only the files and links of the list are removed; folders stay, emptied or
# not, and a file already gone is reported, not an error. The manifest holds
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
foreach(file IN LISTS installed)
    set(file "$ENV{DESTDIR}${file}")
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
message(STATUS "Uninstall: ${removed} removed, ${gone} already gone")
if(failed)
    list(JOIN failed "\n  " failed)
    message(FATAL_ERROR "uninstall: could not remove (run it as the user who installed them, e.g. with sudo):\n  ${failed}")
endif()
