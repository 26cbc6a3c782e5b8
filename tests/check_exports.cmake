# Fails unless the library's dynamic symbol table defines exactly one symbol:
# `main` for the VST 2 plug-in, `lv2_descriptor` for the LV2 library (the entry
# point each kind of host looks up).
#   cmake -DLIBRARY=file [-DSYMBOL=name] -P check_exports.cmake   (SYMBOL: main)
if(NOT DEFINED SYMBOL)
    set(SYMBOL main)
endif()
execute_process(COMMAND nm -D --defined-only ${LIBRARY} OUTPUT_VARIABLE symbols RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
    message(FATAL_ERROR "nm failed on ${LIBRARY}")
endif()
string(REGEX MATCHALL "[^\n]+" lines "${symbols}")
list(LENGTH lines count)
if(NOT count EQUAL 1 OR NOT lines MATCHES " T ${SYMBOL}$")
    message(FATAL_ERROR "expected only '${SYMBOL}' to be exported, got:\n${symbols}")
endif()
message(STATUS "exports: ${symbols}")
