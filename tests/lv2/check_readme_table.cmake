# The README's table of the LV2 controls is what `vrel_ttl readme` writes
# from the engine's tables.
# Usage: cmake -DGENERATOR=<vrel_ttl> -DREADME=<README.md> -P check_readme_table.cmake
execute_process(COMMAND ${GENERATOR} readme OUTPUT_VARIABLE expected RESULT_VARIABLE status)
if(NOT status EQUAL 0)
    message(FATAL_ERROR "vrel_ttl readme failed: ${status}")
endif()
file(READ ${README} readme)
string(REGEX MATCH "<!-- lv2-controls:[^\n]*\n(.*)<!-- end of lv2-controls -->" found "${readme}")
if(NOT found)
    message(FATAL_ERROR "README.md has no lv2-controls section")
endif()
if(NOT CMAKE_MATCH_1 STREQUAL expected)
    message(FATAL_ERROR "README.md's table of the LV2 controls is not the engine's; "
                        "write it again with `vrel_ttl readme`:\n${expected}")
endif()
message(STATUS "README.md's table of the LV2 controls is the engine's")
