#!/usr/bin/env bash
# The LV2 and the VST 2 plug-in in one headless Ardour session (ardourN-lua,
# Dummy backend, Debian package ardour): ardour/session.lua exports the
# master bus with both tracks, the VST 2 one negated, and with the LV2 track
# alone, for a stereo and a mono track. Ardour's own processing may change a
# last bit, so the two plug-ins are compared inside one session, where both
# go through the same processing.
# Usage: ardour_session.sh BUNDLE URI VST_PLUGIN WAV_TOOL VREL_TTL WORK.
# Exits 77 (skipped) without Ardour.
set -euo pipefail
bundle=$1 uri=$2 vst=$3 wav_tool=$4 vrel_ttl=$5 work=$6
here=$(cd "$(dirname "$0")" && pwd)
. "$here/../installed_ardour.sh" lua

rm -rf "$work"
mkdir -p "$work/lv2" "$work/vst" "$work/cache" "$work/config/$ardour"
cp -r "$bundle" "$work/lv2/vrel.lv2"
cp "$vst" "$work/vst/Vrel.so"
# The test signal and the negation (Lua DSP) and a 32-bit float export
# preset, in a configuration folder of the test's own.
cp -r "$here/ardour/scripts" "$here/ardour/export" "$work/config/$ardour/"
export XDG_CONFIG_HOME="$work/config" XDG_CACHE_HOME="$work/cache"
export LV2_PATH="$work/lv2:/usr/lib/lv2" LXVST_PATH="$work/vst" VREL_LV2_URI="$uri"
# The LV2 plug-in's controls in units (Ardour numbers its controls in port
# order: the first release's five from 0 to 1, then these five, then the
# enabled port), and the VST 2 parameters at the values they convert to at
# the session's 44.1 kHz. PreCutOff stays at its default on both.
lv2_settings="" vst_settings=""
for setting in "1 40" "2 30" "3 3000" "4 9.54242516"; do
    read -r param value <<<"$setting"
    lv2_settings+="$((param + 5))=$value "
    vst_settings+="$param=$("$vrel_ttl" normalised "$param" "$value" 44100) "
done
export VREL_LV2_SETTINGS="$lv2_settings" VREL_VST_SETTINGS="$vst_settings"

# Ardour loads a VST 2 plug-in only after its scanner has accepted it; the
# scanner treats a cache that is not newer than the library as stale.
touch -d '-10 seconds' "$work/vst/Vrel.so"
LD_LIBRARY_PATH=/usr/lib/$ardour timeout 120 "$scanner" -f "$work/vst/Vrel.so" >"$work/scan.log" 2>&1 || true

status=0
for channels in 2 1; do
    run="$work/run-$channels"
    # Ardour 7.3 (Debian 1:7.3.0+ds0-1) now and then corrupts its heap in its
    # export code and aborts, in about one run in three here, with or without
    # any Vrel plug-in in the session. A run that aborts before both exports
    # are written is tried again, up to five times; one that aborts while
    # closing the session, after them, is noted.
    done_exports=0
    for attempt in 1 2 3 4 5; do
        rm -rf "$run"
        mkdir -p "$run"
        exit_status=0
        VREL_WORK="$run" VREL_CHANNELS=$channels timeout 300 "$ardour-lua" "$here/ardour/session.lua" \
            >"$run/ardour.log" 2>&1 || exit_status=$?
        if grep -q '^exports done$' "$run/ardour.log"; then
            done_exports=1
            break
        fi
        echo "NOTE: attempt $attempt: $ardour-lua stopped (exit $exit_status) before its exports were done:"
        grep -v '^\[' "$run/ardour.log" | tail -n 3
    done
    if [ $done_exports -eq 0 ]; then
        echo "FAIL: the Ardour session ($channels-channel tracks) never finished its exports"
        status=1
        continue
    fi
    [ $exit_status -eq 0 ] ||
        echo "NOTE: $ardour-lua failed while closing the session (exit $exit_status), after both exports"
    grep '^control' "$run/ardour.log"
    difference=$("$wav_tool" peak "$run/export-difference/export.wav")
    alone=$("$wav_tool" peak "$run/export-lv2/export.wav")
    echo "$channels-channel tracks: peak of LV2 minus VST 2: $difference; of the LV2 track alone: $alone"
    # The test signal peaks at 1.2; PostGain at its top triples the output.
    if [ "$difference" != 0 ]; then
        echo "FAIL: the LV2 and VST 2 plug-ins differ in Ardour ($channels-channel tracks)"
        status=1
    elif ! awk -v p="$alone" 'BEGIN { exit !(p > 1.5) }'; then
        echo "FAIL: the LV2 track's export is not the processed signal ($channels-channel tracks)"
        status=1
    fi
done
exit $status
