# Fails unless the plug-in's dynamic symbol table defines exactly `main`.
execute_process(COMMAND nm -D --defined-only ${PLUGIN}
                OUTPUT_VARIABLE symbols RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
    message(FATAL_ERROR "nm failed on ${PLUGIN}")
endif()
string(REGEX MATCHALL "[^\n]+" lines "${symbols}")
list(LENGTH lines count)
if(NOT count EQUAL 1 OR NOT lines MATCHES " T main$")
    message(FATAL_ERROR "expected only 'main' to be exported, got:\n${symbols}")
endif()
message(STATUS "exports: ${symbols}")
