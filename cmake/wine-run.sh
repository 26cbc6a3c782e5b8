#!/usr/bin/env bash
# Runs a Windows test program under Wine's 64-bit loader, quietly, with a
# throwaway prefix under the build folder (VREL_WINEPREFIX overrides it).
set -euo pipefail
export WINEDEBUG=-all
export WINEPREFIX=${VREL_WINEPREFIX:-$PWD/wineprefix}
export WINEDLLOVERRIDES="mscoree,mshtml="
mkdir -p "$WINEPREFIX"
exec /usr/lib/wine/wine64 "$@"
