#!/usr/bin/env bash
# The LV2 bundle through the LV2 tools a user has (Debian: lv2-dev, sordi,
# lilv-utils, lv2file). Exits 77 (skipped) when a tool is missing.
#   lv2_tools.sh validate BUNDLE
#   lv2_tools.sh list     BUNDLE URI WORK
#   lv2_tools.sh render   BUNDLE URI VREL WAV_TOOL WORK
#   lv2_tools.sh install  BUILD_DIR URI VREL WAV_TOOL WORK  (then uninstalls)
set -euo pipefail
check=$1
shift

need() {
    for tool in "$@"; do
        if ! command -v "$tool" >/dev/null; then
            echo "SKIP: $tool not found (Debian packages lv2-dev, sordi, lilv-utils, lv2file)"
            exit 77
        fi
    done
}

# A folder holding only the bundle, plus the system's LV2 folder for the
# class names: what LV2 hosts see.
private_lv2_path() {
    local bundle=$1 work=$2
    rm -rf "$work"
    mkdir -p "$work/lv2"
    cp -r "$bundle" "$work/lv2/vrel.lv2"
    echo "$(cd "$work" && pwd)/lv2:/usr/lib/lv2"
}

# The LV2 symbols and the VST 2 names of the same controls.
declare -A vst_name=([pre_cutoff]=PreCutOff [env_speed]="Env speed" [pre_gain]=PreGain
                     [post_cutoff]=PostCutOff [post_gain]=PostGain)

case $check in
validate)
    need lv2_validate sord_validate
    bundle=$1
    # lv2_validate exits 0 whatever it finds: read its count.
    out=$(lv2_validate "$bundle"/manifest.ttl "$bundle"/vrel.ttl 2>&1)
    echo "$out"
    grep -q '^Found 0 errors' <<<"$out" || { echo "FAIL: lv2_validate reports errors"; exit 1; }
    if grep -q '^warning' <<<"$out"; then echo "FAIL: lv2_validate warns"; exit 1; fi
    ;;

list)
    need lv2ls lv2info
    bundle=$1 uri=$2 work=$3
    export LV2_PATH=$(private_lv2_path "$bundle" "$work")
    # Read whole before the search: grep -q stops at its first match, and under
    # pipefail a writer cut off by that (lv2ls listing many bundles) fails.
    listed=$(lv2ls)
    grep -qxF "$uri" <<<"$listed" || { echo "FAIL: lv2ls does not list $uri"; echo "$listed"; exit 1; }
    info=$(lv2info "$uri")
    echo "$info"
    status=0
    for expected in 'Name: *Vrel$' 'Class: *Distortion Plugin$' 'Optional Features: .*hardRTCapable' \
                    'Symbol: *pre_cutoff$' 'Symbol: *env_speed$' 'Symbol: *pre_gain$' \
                    'Symbol: *post_cutoff$' 'Symbol: *post_gain$' 'Name: *PreCutOff$' 'Name: *Env speed$' \
                    'Name: *PreGain$' 'Name: *PostCutOff$' 'Name: *PostGain$'; do
        grep -q "$expected" <<<"$info" || { echo "FAIL: lv2info shows no line matching '$expected'"; status=1; }
    done
    controls=$(grep -c 'lv2core#ControlPort' <<<"$info" || true)
    audio=$(grep -c 'lv2core#AudioPort' <<<"$info" || true)
    [ "$controls" -eq 5 ] || { echo "FAIL: $controls control ports, expected 5"; status=1; }
    [ "$audio" -eq 4 ] || { echo "FAIL: $audio audio ports, expected 4"; status=1; }
    exit $status
    ;;

render)
    need lv2file
    bundle=$1 uri=$2 vrel=$3 wav_tool=$4 work=$5
    export LV2_PATH=$(private_lv2_path "$bundle" "$work")
    "$wav_tool" make "$work/stereo.wav" 2 30000
    "$wav_tool" make "$work/mono.wav" 1 30000
    settings=("" "pre_gain=1 post_cutoff=0.3"
              "env_speed=0.5 pre_cutoff=0.7 post_gain=1 pre_gain=0.2")
    status=0
    count=0
    for input in stereo mono; do
        # lv2file maps a file's channels onto the ports in order; a mono
        # file goes to both inputs, as the vrel tool feeds it.
        connect=()
        [ $input = mono ] && connect=(-c 1:in_left -c 1:in_right)
        for block in 333 1 4097; do
            for s in "${!settings[@]}"; do
                lv2args=() vrelargs=()
                for kv in ${settings[$s]}; do
                    lv2args+=(-p "${kv%%=*}:${kv#*=}")
                    vrelargs+=(--set "${vst_name[${kv%%=*}]}=${kv#*=}")
                done
                tag="$input-b$block-s$s"
                # --ignore-clipping: lv2file otherwise cuts the first sample above full scale.
                lv2file --ignore-clipping -i "$work/$input.wav" -o "$work/lv2-$tag.wav" -b "$block" \
                    "${connect[@]}" "${lv2args[@]}" "$uri" >"$work/lv2-$tag.log" 2>&1 ||
                    { cat "$work/lv2-$tag.log"; echo "FAIL: lv2file $tag"; status=1; continue; }
                "$vrel" render "$work/$input.wav" "$work/vst-$tag.wav" --block "$block" "${vrelargs[@]}" \
                    >"$work/vst-$tag.log" 2>&1 ||
                    { cat "$work/vst-$tag.log"; echo "FAIL: vrel render $tag"; status=1; continue; }
                if "$wav_tool" same "$work/lv2-$tag.wav" "$work/vst-$tag.wav"; then
                    echo "same bits: $input, block $block, ${settings[$s]:-defaults}"
                    count=$((count + 1))
                else
                    echo "FAIL: $input, block $block, ${settings[$s]:-defaults}: the renders differ"
                    status=1
                fi
            done
        done
    done
    echo "$count renders bit-identical"
    exit $status
    ;;

install)
    need lv2ls lv2apply
    build=$1 uri=$2 vrel=$3 wav_tool=$4 work=$5
    rm -rf "$work"
    mkdir -p "$work"
    work=$(cd "$work" && pwd)  # LV2_PATH takes absolute folders only
    # As a new user: install, point LV2_PATH at the prefix, list, render.
    cmake --install "$build" --prefix "$work/prefix" >"$work/install.log"
    for f in manifest.ttl vrel.ttl vrel.so; do
        [ -f "$work/prefix/lib/lv2/vrel.lv2/$f" ] || { echo "FAIL: lib/lv2/vrel.lv2/$f not installed"; exit 1; }
    done
    export LV2_PATH="$work/prefix/lib/lv2:/usr/lib/lv2"
    listed=$(lv2ls)
    grep -qxF "$uri" <<<"$listed" || { echo "FAIL: lv2ls does not list $uri after installing"; exit 1; }
    "$wav_tool" make "$work/in.wav" 2 20000
    lv2apply -i "$work/in.wav" -o "$work/lv2apply.wav" -c pre_gain 0.3 "$uri"
    # With the controls fixed, the block size does not change a bit.
    "$vrel" render "$work/in.wav" "$work/vst.wav" --block 512 --set PreGain=0.3 >/dev/null
    "$wav_tool" same "$work/lv2apply.wav" "$work/vst.wav" || { echo "FAIL: lv2apply render differs"; exit 1; }
    echo "installed, listed, and lv2apply rendered the VST 2 plug-in's bits"
    [ -f "$work/prefix/share/doc/vrel/LICENSE" ] || { echo "FAIL: share/doc/vrel/LICENSE not installed"; exit 1; }

    # The uninstall target removes what the manifest lists and nothing else:
    # a file of another package in the same folders stays.
    mkdir -p "$work/prefix/lib/lv2/other.lv2"
    echo keep >"$work/prefix/lib/lv2/other.lv2/manifest.ttl"
    echo keep >"$work/prefix/lib/lv2/vrel.lv2/notes.txt"
    listed=$(grep -c . "$build/install_manifest.txt")
    cmake --build "$build" --target uninstall >"$work/uninstall.log" 2>&1 ||
        { cat "$work/uninstall.log"; echo "FAIL: uninstall"; exit 1; }
    left=$(cd "$work/prefix" && find . ! -type d | sort)
    if [ "$left" != "$(printf './lib/lv2/other.lv2/manifest.ttl\n./lib/lv2/vrel.lv2/notes.txt')" ]; then
        cat "$work/uninstall.log"
        echo "FAIL: after uninstalling, the prefix holds:"
        echo "$left"
        exit 1
    fi
    removed=$(grep -c '^-- Removed /' "$work/uninstall.log" || true)
    [ "$removed" -eq "$listed" ] || { cat "$work/uninstall.log"; echo "FAIL: $removed of $listed files reported removed"; exit 1; }
    # Vrel's own folders go once empty (an LV2 bundle folder without its
    # manifest makes LV2 hosts complain); the shared ones stay.
    [ ! -e "$work/prefix/share/doc/vrel" ] || { echo "FAIL: the empty share/doc/vrel was left"; exit 1; }
    [ -d "$work/prefix/share/doc" ] && [ -d "$work/prefix/lib/vst" ] && [ -d "$work/prefix/bin" ] ||
        { echo "FAIL: uninstall removed a folder that is not Vrel's alone"; exit 1; }
    # Again, with every file already gone: reported, not an error; the bundle
    # folder, emptied meanwhile, goes now.
    rm "$work/prefix/lib/lv2/vrel.lv2/notes.txt"
    cmake --build "$build" --target uninstall >"$work/uninstall-again.log" 2>&1 ||
        { cat "$work/uninstall-again.log"; echo "FAIL: a second uninstall failed"; exit 1; }
    grep -q "0 removed, $listed already gone" "$work/uninstall-again.log" ||
        { cat "$work/uninstall-again.log"; echo "FAIL: a second uninstall did not report the files gone"; exit 1; }
    [ ! -e "$work/prefix/lib/lv2/vrel.lv2" ] || { echo "FAIL: the empty vrel.lv2 folder was left"; exit 1; }
    echo "uninstalled: the $listed installed files removed, the other files left"
    ;;

*)
    echo "unknown check $check"
    exit 2
    ;;
esac
