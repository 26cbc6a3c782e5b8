#!/usr/bin/env bash
# Runs Ardour's VST 2 scanner on the built plug-in, as Ardour does before it
# will load a plug-in, and checks the cache entry it writes on success.
# Usage: ardour_scan.sh PLUGIN WORKDIR. Exits 77 (skipped) without Ardour.
set -euo pipefail
plugin=$1
work=$2
. "$(dirname "$0")/installed_ardour.sh"

rm -rf "$work"
mkdir -p "$work/cache"
cp "$plugin" "$work/Vrel.so"
# The scanner treats a cache that is not newer than the library as stale.
touch -d '-10 seconds' "$work/Vrel.so"
XDG_CACHE_HOME="$work/cache" LD_LIBRARY_PATH=/usr/lib/$ardour timeout 120 \
    "$scanner" -f "$work/Vrel.so"

# The scanner exits 0 either way; the cache file exists only on success.
shopt -s nullglob
entries=("$work"/cache/$ardour/vst/*.v2i)
if [ ${#entries[@]} -ne 1 ]; then
    echo "FAIL: the scanner wrote no cache entry: it rejected the plug-in"
    exit 1
fi
cat "${entries[0]}"
status=0
for expected in 'id="1450337644"' 'name="Vrel"' 'n_inputs="2"' 'n_outputs="2"' \
                'can_process_replace="1"' 'has_editor="0"' 'is_instrument="0"'; do
    if ! grep -q "$expected" "${entries[0]}"; then
        echo "FAIL: cache entry lacks $expected"
        status=1
    fi
done
exit $status
