#!/usr/bin/env bash
# Runs a Windows test program under Wine, quietly, with a throwaway prefix
# under the build folder (VREL_WINEPREFIX overrides it).
#   wine-run.sh [wine64|wine] PROGRAM [ARGS...]
# wine64 (the default) is the 64-bit loader, wine the 32-bit one (Debian:
# wine32:i386). The 32-bit loader is a 32-bit x86 program itself: where it is
# missing or the kernel runs no 32-bit code, the program is reported as
# skipped with the reason (exit 77; ctest's SKIP_RETURN_CODE), never passed.
# On a machine that must run it (VREL_REQUIRE_WINE32=1, set by
# tests/run-all.sh where 32-bit programs run) that is a failure instead.
# VREL_NO_NATIVE_32BIT=1 acts as a machine without 32-bit support.
set -euo pipefail
loader=wine64
case "${1:-}" in
    wine64|wine) loader=$1; shift ;;
esac

export WINEDEBUG=-all
export WINEPREFIX=${VREL_WINEPREFIX:-$PWD/wineprefix}
export WINEDLLOVERRIDES="mscoree,mshtml="

if [ "$loader" = wine ]; then
    reason=""
    if [ "${VREL_NO_NATIVE_32BIT:-0}" = 1 ]; then
        reason="VREL_NO_NATIVE_32BIT=1: acting as a machine that runs no 32-bit x86 code"
    elif [ ! -x /usr/lib/wine/wine ]; then
        reason="Wine's 32-bit loader /usr/lib/wine/wine is not installed (Debian: wine32:i386)"
    elif ! out=$(/usr/lib/wine/wine --version 2>&1); then
        reason="Wine's 32-bit loader does not start here (the kernel may run no 32-bit x86 code): ${out}"
    fi
    if [ -n "$reason" ]; then
        if [ "${VREL_REQUIRE_WINE32:-0}" = 1 ]; then
            echo "FAIL: cannot run $(basename "$1") under Wine's 32-bit loader: $reason" >&2
            exit 1
        fi
        echo "SKIPPED: $(basename "$1") not run: $reason"
        exit 77
    fi
fi

mkdir -p "$WINEPREFIX"
exec "/usr/lib/wine/$loader" "$@"
