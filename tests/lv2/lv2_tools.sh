#!/usr/bin/env bash
# The LV2 bundle through the LV2 tools a user has (Debian: lv2-dev, sordi,
# lilv-utils, lv2file, jalv, jackd2). Exits 77 (skipped) when a tool is missing.
#   lv2_tools.sh validate BUNDLE
#   lv2_tools.sh list     BUNDLE URI WORK
#   lv2_tools.sh types    BUNDLE
#   lv2_tools.sh labels   BUNDLE
#   lv2_tools.sh render   BUNDLE URI VREL WAV_TOOL WORK
#   lv2_tools.sh install  BUILD_DIR URI VREL WAV_TOOL WORK  (then uninstalls)
#   lv2_tools.sh jalv     BUNDLE URI VREL WAV_TOOL WORK
set -euo pipefail
check=$1
shift

need() {
    for tool in "$@"; do
        if ! command -v "$tool" >/dev/null; then
            echo "SKIP: $tool not found (Debian packages lv2-dev, sordi, lilv-utils, lv2file, jalv, jackd2)"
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

# The LV2 symbols and the VST 2 names of the same controls: the first
# release's, from 0 to 1, and those in units, with the unit vrel takes.
declare -A vst_name=([pre_cutoff]=PreCutOff [env_speed]="Env speed" [pre_gain]=PreGain
                     [post_cutoff]=PostCutOff [post_gain]=PostGain
                     [pre_cutoff_hz]=PreCutOff [env_speed_db_s]="Env speed" [pre_gain_db]=PreGain
                     [post_cutoff_hz]=PostCutOff [post_gain_db]=PostGain)
declare -A unit=([pre_cutoff_hz]=Hz [env_speed_db_s]=dB/s [pre_gain_db]=dB [post_cutoff_hz]=Hz
                 [post_gain_db]=dB)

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

types)
    # Every number the bundle gives a control port (its default and range,
    # and each preset's value for it) is a literal of the port's own type:
    # xsd:integer for an lv2:integer port, xsd:decimal for the others. Hosts
    # read these types only: Qtractor leaves a preset value written as a
    # double (1e+05) unset.
    need sordi
    bundle=$1
    # Each file's blank nodes apart: sordi names them afresh per file.
    triples=$(sordi -o ntriples "$bundle/vrel.ttl" | sed 's/_:/_:description_/g'
              sordi -o ntriples "$bundle/presets.ttl" | sed 's/_:/_:presets_/g')
    awk -v lv2=http://lv2plug.in/ns/lv2core# -v pset=http://lv2plug.in/ns/ext/presets# \
        -v xsd=http://www.w3.org/2001/XMLSchema# '
        function literal(line) { match(line, /"[^"]*"/); return substr(line, RSTART + 1, RLENGTH - 2) }
        function type(line) { return match(line, /\^\^<[^>]*>/) ? substr(line, RSTART + 3, RLENGTH - 4) : "" }
        $2 == "<" lv2 "symbol>" { symbol[$1] = literal($0) }
        $2 == "<" lv2 "portProperty>" && $3 == "<" lv2 "integer>" { integer[$1] = 1 }
        $2 ~ "^<" lv2 "(default|minimum|maximum)>$" || $2 == "<" pset "value>" {
            n++; node[n] = $1; what[n] = $2; value[n] = literal($0); got[n] = type($0)
        }
        END {
            for (b in integer) intSymbol[symbol[b]] = 1
            for (i = 1; i <= n; i++) {
                s = symbol[node[i]]
                want = xsd (s in intSymbol ? "integer" : "decimal")
                if (got[i] != want) {
                    printf "FAIL: %s of %s is %s, typed <%s>, not <%s>\n", what[i], s, value[i], got[i], want
                    bad = 1
                }
                checked++
            }
            if (checked < 40) { print "FAIL: only " checked " numbers found"; bad = 1 }
            if (!bad) print checked " numbers, each typed as its port"
            exit bad
        }' <<<"$triples"
    ;;

labels)
    # Each control's unit shown once whatever the host: the name carries the
    # unit ("PreGain (dB)": jalv and Qtractor show names only), so the unit
    # is one of the description's own, a blank node with no lv2:symbol, which
    # Audacity (it appends the symbol of a unit it can name, "(db)" for
    # units:db) and Ardour (it writes a known unit or units:render beside the
    # value) add nothing to. The first release's controls, which Audacity and
    # Qtractor show whatever a port says, are grouped apart under a label.
    need sordi
    bundle=$1
    sordi -o ntriples "$bundle/vrel.ttl" | awk -v lv2=http://lv2plug.in/ns/lv2core# \
        -v units=http://lv2plug.in/ns/extensions/units# -v pg=http://lv2plug.in/ns/ext/port-groups# \
        -v pprops=http://lv2plug.in/ns/ext/port-props# '
        function literal(line) { match(line, /"[^"]*"/); return substr(line, RSTART + 1, RLENGTH - 2) }
        $2 == "<" lv2 "name>" { name[$1] = literal($0) }
        $2 == "<" lv2 "symbol>" { symbol[$1] = literal($0) }
        $2 == "<" units "unit>" { unit[$1] = $3 }
        $2 == "<" units "symbol>" { unitSymbol[$1] = literal($0) }
        $2 == "<" pg "group>" { group[$1] = $3 }
        $2 == "<" lv2 "portProperty>" && $3 == "<" pprops "notOnGUI>" { hidden[$1] = 1 }
        END {
            for (p in unit) {
                u = unit[p]
                if (u !~ /^_:/) { printf "FAIL: %s: unit %s, which hosts add to a name that says it\n", name[p], u; bad = 1; continue }
                if (u in symbol) { printf "FAIL: %s: its unit has an lv2:symbol, which Audacity adds\n", name[p]; bad = 1 }
                if (index(name[p], "(" unitSymbol[u] ")") == 0) { printf "FAIL: %s does not name its unit %s\n", name[p], unitSymbol[u]; bad = 1 }
                units_checked++
            }
            for (p in hidden) {
                if (!(p in group)) { printf "FAIL: %s is in no group of its own\n", name[p]; bad = 1 }
                hidden_checked++
            }
            if (units_checked != 5 || hidden_checked != 5) { print "FAIL: " units_checked " controls with units, " hidden_checked " hidden"; bad = 1 }
            if (!bad) print units_checked " controls name their unit once; " hidden_checked " of the first release grouped apart"
            exit bad
        }'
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
                    'Author: *The Vrel developers$' \
                    'Symbol: *pre_cutoff$' 'Symbol: *env_speed$' 'Symbol: *pre_gain$' \
                    'Symbol: *post_cutoff$' 'Symbol: *post_gain$' 'Name: *PreCutOff (0 to 1)$' \
                    'Symbol: *pre_cutoff_hz$' 'Symbol: *env_speed_db_s$' 'Symbol: *pre_gain_db$' \
                    'Symbol: *post_cutoff_hz$' 'Symbol: *post_gain_db$' 'Symbol: *enabled$' \
                    'Name: *PreCutOff (Hz)$' 'Name: *Env speed (dB/s)$' 'Name: *PreGain (dB)$' \
                    'Name: *PostCutOff (Hz)$' 'Name: *PostGain (dB)$' 'Designation: .*lv2core#enabled' \
                    '^[[:space:]]*Warm Saturation$' '^[[:space:]]*Soft Fold$' '^[[:space:]]*Wavefold Fuzz$' \
                    '^[[:space:]]*Dark Drone$' '^[[:space:]]*Ring Buzz$' \
                    'Symbol: *oversampling$' 'Symbol: *latency$' 'Designation: .*lv2core#latency' \
                    'lv2core#reportsLatency' 'lv2core#enumeration'; do
        grep -q "$expected" <<<"$info" || { echo "FAIL: lv2info shows no line matching '$expected'"; status=1; }
    done
    controls=$(grep -c 'lv2core#ControlPort' <<<"$info" || true)
    audio=$(grep -c 'lv2core#AudioPort' <<<"$info" || true)
    # Five from 0 to 1, five in units, the enabled port, oversampling and
    # the latency it reports.
    [ "$controls" -eq 13 ] || { echo "FAIL: $controls control ports, expected 13"; status=1; }
    [ "$audio" -eq 4 ] || { echo "FAIL: $audio audio ports, expected 4"; status=1; }
    exit $status
    ;;

render)
    need lv2file
    bundle=$1 uri=$2 vrel=$3 wav_tool=$4 work=$5
    export LV2_PATH=$(private_lv2_path "$bundle" "$work")
    "$wav_tool" make "$work/stereo.wav" 2 30000
    "$wav_tool" make "$work/mono.wav" 1 30000
    "$wav_tool" make "$work/stereo48k.wav" 2 30000 48000
    # The first release's controls, then controls in units as a user sets
    # them; at 48 kHz every control, since a fresh LV2 instance takes its
    # defaults at that rate while a fresh VST 2 instance is made for 44.1 kHz.
    settings=("" "pre_gain=1 post_cutoff=0.3"
              "env_speed=0.5 pre_cutoff=0.7 post_gain=1 pre_gain=0.2"
              "pre_cutoff_hz=940 env_speed_db_s=26 pre_gain_db=14 post_cutoff_hz=3900 post_gain_db=-3.5")
    at48k="pre_cutoff_hz=5000 env_speed_db_s=60 pre_gain_db=30 post_cutoff_hz=20000 post_gain_db=6"
    status=0
    count=0
    for input in stereo mono stereo48k; do
        # lv2file maps a file's channels onto the ports in order; a mono
        # file goes to both inputs, as the vrel tool feeds it.
        connect=()
        [ $input = mono ] && connect=(-c 1:in_left -c 1:in_right)
        for block in 333 1 4097; do
            for s in "${!settings[@]}"; do
                setting=${settings[$s]}
                if [ $input = stereo48k ]; then
                    [ "$s" -eq 0 ] || continue
                    setting=$at48k
                fi
                lv2args=() vrelargs=()
                for kv in $setting; do
                    symbol=${kv%%=*}
                    lv2args+=(-p "$symbol:${kv#*=}")
                    vrelargs+=(--set "${vst_name[$symbol]}=${kv#*=}${unit[$symbol]:-}")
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
                    echo "same bits: $input, block $block, ${setting:-defaults}"
                    count=$((count + 1))
                else
                    echo "FAIL: $input, block $block, ${setting:-defaults}: the renders differ"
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
    # A control from 0 to 1 as the first release had it, and one in its unit.
    # With the controls fixed, the block size does not change a bit.
    for control in "pre_gain 0.3 PreGain=0.3" "pre_gain_db 14 PreGain=14dB"; do
        read -r symbol value setting <<<"$control"
        lv2apply -i "$work/in.wav" -o "$work/lv2apply.wav" -c "$symbol" "$value" "$uri"
        "$vrel" render -y "$work/in.wav" "$work/vst.wav" --block 512 --set "$setting" >/dev/null
        "$wav_tool" same "$work/lv2apply.wav" "$work/vst.wav" ||
            { echo "FAIL: lv2apply render with $symbol $value differs"; exit 1; }
    done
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

jalv)
    # jalv, the LV2 reference host, as a JACK client of a private dummy
    # server: the presets it lists and loads, and a render through it. A
    # click from jack_metro goes through the plug-in and into jack_rec with
    # it, in one file. With the filters open and the envelope instant the
    # plug-in keeps no history, so the vrel tool, given the recorded input,
    # must give the recorded output (within the recording's 32-bit
    # integer samples), in nine JACK cycles in ten at least: a loaded
    # machine now and then drops a cycle from one of the recorded ports.
    need jackd jalv jack_metro jack_rec jack_connect jack_lsp lv2file
    bundle=$1 uri=$2 vrel=$3 wav_tool=$4 work=$5
    export LV2_PATH=$(private_lv2_path "$bundle" "$work")
    export JACK_DEFAULT_SERVER="vrel_test_$$" JACK_NO_AUDIO_RESERVATION=1 JACK_NO_START_SERVER=1
    pids=()
    # The clients first, then the server (a client whose server is gone may
    # hang on its way out); each given five seconds, then killed.
    cleanup() {
        exec 3>&- 2>/dev/null || true
        for ((k = ${#pids[@]} - 1; k >= 0; k--)); do
            pid=${pids[k]}
            kill "$pid" 2>/dev/null || continue
            for _ in $(seq 50); do
                kill -0 "$pid" 2>/dev/null || break
                sleep 0.1
            done
            kill -9 "$pid" 2>/dev/null || true
            wait "$pid" 2>/dev/null || true
        done
    }
    trap cleanup EXIT
    jackd --no-realtime -n "$JACK_DEFAULT_SERVER" -d dummy -r 48000 -p 256 >"$work/jackd.log" 2>&1 &
    pids+=($!)
    wait_for() {  # a port name pattern
        for _ in $(seq 300); do
            grep -q "$1" <<<"$(jack_lsp 2>/dev/null)" && return 0
            sleep 0.1
        done
        echo "FAIL: no JACK port matching $1"; cat "$work"/*.log; exit 1
    }
    wait_for '^system:playback_1$'

    # The presets, listed and loaded from jalv's console.
    out=$( (printf 'presets\n'; sleep 1; printf 'preset %s#preset_dark_drone\n' "$uri"; sleep 1
            printf 'controls\n'; sleep 1) | timeout 30 jalv -n vrel_presets "$uri" 2>&1 || true)
    echo "$out" | grep -v '^Jack'
    status=0
    for expected in 'preset_warm_saturation (Warm Saturation)' 'preset_dark_drone (Dark Drone)' \
                    'pre_cutoff_hz = 400\.0' 'pre_gain_db = 30\.0' 'post_cutoff_hz = 1500\.0' \
                    'oversampling = 1\.0'; do
        grep -q "$expected" <<<"$out" || { echo "FAIL: jalv shows no line matching '$expected'"; status=1; }
    done
    if grep -q '^pre_cutoff = ' <<<"$out"; then
        echo "FAIL: jalv lists the first release's controls, which are for sessions only"; status=1
    fi

    # The render.
    jack_metro -n vrel_metro -b 300 -f 440 -A 0.5 -D 100 >"$work/metro.log" 2>&1 &
    pids+=($!)
    # jalv quits at the end of its standard input: a pipe kept open here.
    mkfifo "$work/console"
    jalv -n vrel_fx -c pre_cutoff_hz=20000 -c post_cutoff_hz=20000 -c env_speed_db_s=100000 \
        -c pre_gain_db=20 -c post_gain_db=0 "$uri" <"$work/console" >"$work/jalv.log" 2>&1 &
    pids+=($!)
    exec 3>"$work/console"
    wait_for '^vrel_fx:out_right$'
    metro=$(grep -m 1 '^vrel_metro:' <<<"$(jack_lsp)")
    jack_connect "$metro" vrel_fx:in_left
    jack_connect "$metro" vrel_fx:in_right
    rm -f "$work/recorded.wav"
    timeout 30 jack_rec -f "$work/recorded.wav" -d 2 -b 32 "$metro" vrel_fx:out_left vrel_fx:out_right \
        >"$work/rec.log" 2>&1 || { cat "$work/rec.log"; echo "FAIL: jack_rec"; exit 1; }
    "$wav_tool" split "$work/recorded.wav" "$work/in.wav" 0 1
    "$wav_tool" split "$work/recorded.wav" "$work/jalv.wav" 1 2
    "$vrel" render -q -y "$work/in.wav" "$work/vst.wav" --set PreCutOff=20000Hz --set PostCutOff=20000Hz \
        --set "Env speed=100000dB/s" --set PreGain=20dB --set PostGain=0dB
    peak=$("$wav_tool" peak "$work/jalv.wav")
    echo "jalv's output: peak $peak"
    awk -v p="$peak" 'BEGIN { exit !(p > 0.1) }' || { echo "FAIL: jalv's output is silent"; status=1; }
    "$wav_tool" close "$work/jalv.wav" "$work/vst.wav" 1e-6 256 ||
        { echo "FAIL: jalv's output is not the VST 2 plug-in's render of its input"; status=1; }
    exit $status
    ;;

*)
    echo "unknown check $check"
    exit 2
    ;;
esac
