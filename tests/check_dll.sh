#!/usr/bin/env bash
# Checks a Windows plug-in DLL: its export table names exactly one function,
# `main`, and it imports nothing but DLLs that every Windows system has.
# Usage: check_dll.sh OBJDUMP DLL
set -euo pipefail
objdump=$1
dll=$2
dump=$("$objdump" -p "$dll")

exports=$(printf '%s\n' "$dump" | sed -n '/\[Ordinal\/Name Pointer\] Table/,/^$/p' | sed '1d;/^$/d')
echo "exports:"; printf '%s\n' "$exports"
count=$(printf '%s\n' "$exports" | grep -c . || true)
if [ "$count" -ne 1 ] || ! grep -Eq '\] main$' <<<"$exports"; then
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
