#!/usr/bin/env bash
# Qtractor's plug-in scanner (Debian package qtractor) on the VST 2 plug-in:
# Qtractor scans VST 2 libraries in this helper process, which answers a line
# "VST|name|audio in:out|MIDI in:out|controls in:out|flags|file|index|ID" per
# plug-in; Vrel must be listed as a real-time stereo effect with its five
# parameters and its unique ID. Qtractor reads LV2 plug-ins through lilv in
# its own process, which needs a JACK server and a sound card, so the LV2
# side is a manual check (docs/hosts.md).
# Usage: qtractor_scan.sh VST_PLUGIN VREL. Exits 77 (skipped) without Qtractor.
set -euo pipefail
vst=$1 vrel=$2
scanner=""
for s in /usr/lib/*/qtractor/qtractor_plugin_scan /usr/lib/qtractor/qtractor_plugin_scan; do
    [ -x "$s" ] && scanner=$s && break
done
[ -n "$scanner" ] || { echo "SKIP: qtractor_plugin_scan not found (Debian package qtractor)"; exit 77; }

vst=$(cd "$(dirname "$vst")" && pwd)/$(basename "$vst")
unique_id=$("$vrel" --plugin "$vst" info | sed -n "s/^unique ID .*(\([0-9]*\))$/\1/p")
listed=$(printf 'VST:%s\n' "$vst" | QT_QPA_PLATFORM=offscreen timeout 60 "$scanner" 2>&1)
echo "$listed"
expected=$(printf 'VST|Vrel|2:2|0:0|5:0|RT|%s|0|0x%x' "$vst" "$unique_id")
grep -qxF "$expected" <<<"$listed" || { echo "FAIL: no line $expected"; exit 1; }
echo "Qtractor's scanner lists Vrel as a stereo effect with 5 parameters"
