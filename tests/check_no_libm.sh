#!/usr/bin/env bash
# Checks that no C library sine, power, logarithm or exponential is linked
# into the plug-in: Vrel computes those itself, so that every platform gives
# the same bits. Looks at what the plug-in imports (ELF: undefined dynamic
# symbols; PE: the import tables) and, when the file has one, at its own
# symbol table (a statically linked libm, e.g. mingw-w64's, shows there).
# Usage: check_no_libm.sh NM OBJDUMP PLUGIN
set -euo pipefail
nm=$1
objdump=$2
plugin=$3

# sin, sinf, sinl, __sin_fma, __pow_finite, log10f128, __exp1, ... (any
# version suffix such as @GLIBC_2.29 stripped first).
pattern='^_*(sin|cos|sincos|tan|pow|exp|exp2|exp10|expm1|log|log2|log10|log1p)(f|l|f128)?(_[a-z0-9_]+)?$'
status=0

check() {  # kind, one symbol name per line on stdin
    local kind=$1 found
    found=$(sed 's/@.*//' | grep -E "$pattern" | sort -u || true)
    if [ -n "$found" ]; then
        echo "FAIL: $kind:"
        printf '    %s\n' $found
        status=1
    else
        echo "ok: no C library sin/pow/log/log10/exp among the $kind"
    fi
}

headers=$("$objdump" -p "$plugin")
if grep -q 'DLL Name:' <<< "$headers"; then
    imports=$(awk '
        /DLL Name:/ { dll = $3; next }
        /^[[:space:]]*[0-9a-f]+[[:space:]]+[0-9]+[[:space:]]+[^[:space:]]+$/ && dll != "" { print $3 }
    ' <<< "$headers")
    echo "imports: $(printf '%s\n' "$imports" | wc -l) functions"
    check "imported functions" <<< "$imports"
else
    undefined=$("$nm" -D --undefined-only "$plugin" | awk '{print $NF}')
    echo "undefined dynamic symbols: $(printf '%s\n' "$undefined" | wc -l)"
    check "undefined dynamic symbols" <<< "$undefined"
fi

if symbols=$("$nm" "$plugin" 2>/dev/null) && [ -n "$symbols" ]; then
    check "symbols of the file's own symbol table" <<< "$(awk 'NF >= 2 {print $NF}' <<< "$symbols")"
else
    echo "note: $plugin has no symbol table of its own (stripped); imports checked only"
fi
exit $status
