# Fails unless the LV2 library's dynamic symbol table defines exactly
# `lv2_descriptor`, the entry point LV2 hosts look up.
execute_process(COMMAND nm -D --defined-only ${LIBRARY} OUTPUT_VARIABLE symbols RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
    message(FATAL_ERROR "nm failed on ${LIBRARY}")
endif()
string(REGEX MATCHALL "[^\n]+" lines "${symbols}")
list(LENGTH lines count)
if(NOT count EQUAL 1 OR NOT lines MATCHES " T lv2_descriptor$")
    message(FATAL_ERROR "expected only 'lv2_descriptor' to be exported, got:\n${symbols}")
endif()
message(STATUS "exports: ${symbols}")
