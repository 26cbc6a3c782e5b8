#!/usr/bin/env bash
# Checks a Windows plug-in DLL: its export table names exactly one function,
# `main`, and it imports nothing but DLLs that every Windows system has.
# Usage: check_dll.sh OBJDUMP DLL
set -euo pipefail
objdump=$1
dll=$2
dump=$("$objdump" -p "$dll")

# One line per export, the name last. Binutils 2.40 prints `[   0] main`;
# 2.44 adds a column header and the ordinal and hint: `[   0] +base[   1]  0000 main`.
exports=$(printf '%s\n' "$dump" | sed -n '/\[Ordinal\/Name Pointer\] Table/,/^$/p' |
    grep -E '^\s*\[ *[0-9]+\]' || true)
echo "exports:"; printf '%s\n' "$exports"
count=$(printf '%s\n' "$exports" | grep -c . || true)
if [ "$count" -ne 1 ] || [ "$(printf '%s\n' "$exports" | awk '{print $NF}')" != main ]; then
    echo "FAIL: expected exactly one export, main"
    exit 1
fi

imports=$(printf '%s\n' "$dump" | sed -n 's/^\s*DLL Name: //p')
echo "imports:"; printf '%s\n' "$imports"
status=0
while read -r name; do
    case "${name,,}" in
        kernel32.dll|msvcrt.dll|user32.dll|advapi32.dll|api-ms-win-*) ;;
        *) echo "FAIL: imports $name, which is not a system DLL"; status=1 ;;
    esac
done <<< "$imports"
exit $status
