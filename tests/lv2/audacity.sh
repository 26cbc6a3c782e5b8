#!/usr/bin/env bash
# Vrel in Audacity (Debian package audacity), headless: Audacity runs under
# Xvfb with its scripting module (mod-script-pipe) enabled in a configuration
# folder of the test's own, imports a 44.1 kHz 32-bit float file, applies Vrel
# and exports 32-bit float files, once with only the LV2 bundle installed and
# once with only the VST 2 plug-in (both are called "Vrel" in its scripting).
#   LV2: the defaults, each factory preset, user presets in units and from 0
#        to 1, and Enabled off, each equal to `vrel render` bit for bit (off:
#        to the input).
#   VST 2: Audacity sets every parameter to the value it read from the
#        plug-in, as it saved it in decimal text (so a cut-off at its default
#        gets other coefficients than a fresh instance has); the render equals
#        `vrel render` with the values it saved.
# Audacity scans every LV2 plug-in on the machine at its first start; where a
# private mount namespace can be made (unshare), the system's LV2 folders are
# replaced there by their plug-in-free bundles (LV2's own vocabularies), which
# keeps the run to seconds.
# Usage: audacity.sh BUNDLE VST_PLUGIN VREL WAV_TOOL WORK. Exits 77 (skipped)
# where Audacity cannot run.
set -euo pipefail
bundle=$1 vst=$2 vrel=$3 wav_tool=$4 work=$5

skip() {
    echo "SKIP: $*"
    exit 77
}
for tool in audacity xvfb-run Xvfb xauth flock sordi timeout; do
    command -v "$tool" >/dev/null ||
        skip "$tool not found (Debian packages audacity, xvfb, xauth, sordi, util-linux, coreutils)"
done
script_module=/usr/lib/audacity/modules/mod-script-pipe.so
[ -f "$script_module" ] || skip "Audacity's scripting module $script_module is not installed"

mkdir -p "$work"
work=$(cd "$work" && pwd)
rm -rf "${work:?}"/*

# The scripting pipes are named after the user, so one Audacity at a time.
exec 9>"/tmp/vrel-audacity-test.$(id -u).lock"
flock -w 900 9 || skip "another Audacity test held its lock for 15 minutes"

# A private mount namespace: as root directly, otherwise as a user namespace
# (whose user Audacity then sees as root).
namespace=() pipe_user=$(id -u)
if [ "$(id -u)" -eq 0 ] && unshare -m true 2>/dev/null; then
    namespace=(unshare -m)
elif unshare -rm true 2>/dev/null; then
    namespace=(unshare -rm) pipe_user=0
else
    echo "NOTE: no private mount namespace here: Audacity scans every LV2 plug-in installed"
fi
to_pipe=/tmp/audacity_script_pipe.to.$pipe_user
from_pipe=/tmp/audacity_script_pipe.from.$pipe_user

# The system's LV2 bundles that hold no plug-in (LV2's own vocabularies,
# from which hosts read class and unit names).
specs=$work/system-lv2
mkdir -p "$specs"
for b in /usr/lib/lv2/*.lv2; do
    [ -d "$b" ] || continue
    find "$b" -name '*.so' | grep -q . || cp -r "$b" "$specs/"
done

"$wav_tool" make "$work/in.wav" 2 30000

# The LV2 controls as sordi reads the description: symbol, name, default.
controls=$(sordi -o ntriples "$bundle/vrel.ttl" | awk '
    /lv2core#symbol>/  { match($0, /"[^"]*"/); s[$1] = substr($0, RSTART + 1, RLENGTH - 2) }
    /lv2core#name>/    { match($0, /"[^"]*"/); n[$1] = substr($0, RSTART + 1, RLENGTH - 2) }
    /lv2core#default>/ { match($0, /"[^"]*"/); d[$1] = substr($0, RSTART + 1, RLENGTH - 2) }
    END { for (b in d) if (b in s) printf "%s\t%s\t%s\n", s[b], n[b], d[b] }')
declare -A control_name control_default
while IFS=$'\t' read -r symbol name default; do
    control_name[$symbol]=$name
    control_default[$symbol]=$default
done <<<"$controls"
[ "${#control_name[@]}" -ge 11 ] || { echo "FAIL: read ${#control_name[@]} controls from vrel.ttl"; exit 1; }

# Audacity's key for a control: its name with spaces and slashes as "_".
key() {
    local k=${1// /_}
    echo "${k//\//_}"
}

# The VST 2 name and the unit `vrel render --set` takes, per LV2 symbol.
declare -A vst_name=([pre_cutoff]=PreCutOff [env_speed]="Env speed" [pre_gain]=PreGain
                     [post_cutoff]=PostCutOff [post_gain]=PostGain
                     [pre_cutoff_hz]=PreCutOff [env_speed_db_s]="Env speed" [pre_gain_db]=PreGain
                     [post_cutoff_hz]=PostCutOff [post_gain_db]=PostGain)
declare -A unit=([pre_cutoff_hz]=Hz [env_speed_db_s]=dB/s [pre_gain_db]=dB [post_cutoff_hz]=Hz
                 [post_gain_db]=dB)

# A user preset of the LV2 plug-in: every control at its default but those
# given as SYMBOL=VALUE (Audacity reads a preset whole).
lv2_preset() {
    local name=$1 symbol params=""
    shift
    declare -A value=()
    for kv in "$@"; do value[${kv%%=*}]=${kv#*=}; done
    for symbol in "${!control_name[@]}"; do
        params+="$(key "${control_name[$symbol]}")=\"${value[$symbol]:-${control_default[$symbol]}}\" "
    done
    printf '[pluginsettings/base64\\:%s/private/UserPresets/%s]\nParameters=%s\n' \
        "$lv2_group" "$name" "${params% }"
}

# Audacity's settings group of each plug-in: "Effect_" family, vendor, name.
maintainer=$(sordi -o ntriples "$bundle/vrel.ttl" | sed -n 's|.*xmlns.com/foaf/0.1/name> "\(.*\)" \.$|\1|p' | head -1)
base64_key() { printf '%s' "$1" | base64 -w0 | sed 's/=/\\=/g'; }
lv2_group=$(base64_key "Effect_LV2_${maintainer}_Vrel")
vst_group=$(base64_key "Effect_VST__Vrel")

# Audacity's version, as its preferences record it.
IFS=.+- read -r -a version <<<"$(dpkg-query -W -f='${Version}' audacity 2>/dev/null || echo 3.2.4)"

# A fresh home for Audacity: its configuration with the scripting module
# enabled, no splash screen, 32-bit float WAV export.
prepare() {
    local run=$1
    rm -rf "$run"
    mkdir -p "$run/home/.config/audacity" "$run/home/.lv2" "$run/home/.vst" "$run/tmp" "$run/cwd"
    # Without the version of the preferences, Audacity takes them for a
    # first start's and shows its welcome dialog, which holds the scripting.
    cat >"$run/home/.config/audacity/audacity.cfg" <<EOF
PrefsVersion=1.1.1r1
[Version]
Major=${version[0]}
Minor=${version[1]}
Micro=${version[2]}
[Module]
mod-script-pipe=1
[ModulePath]
mod-script-pipe=$script_module
[ModuleDateTime]
mod-script-pipe=$(date -r "$script_module" +%Y-%m-%dT%H:%M:%S)
[Directories]
TempDir=$run/tmp
[GUI]
ShowSplashScreen=0
[FileFormats]
ExportFormat_SF1=65542
[FileFormats/ExportFormat_SF1_Type]
WAV_10000=6
EOF
}

audacity_pid=""
stop_audacity() {
    [ -n "$audacity_pid" ] || return 0
    exec 3>&- 4<&- 2>/dev/null || true
    local children
    children=$(ps -o pid= --ppid "$audacity_pid" || true)
    # xvfb-run stops its X server once Audacity has gone.
    for child in $children; do
        [ "$(ps -o comm= -p "$child" || true)" = audacity ] && kill "$child" 2>/dev/null || true
    done
    timeout 20 tail --pid="$audacity_pid" -f /dev/null || kill "$audacity_pid" $children 2>/dev/null || true
    audacity_pid=""
}
trap stop_audacity EXIT
trap "exit 1" TERM INT HUP

# Commands to Audacity's scripting pipe, each reply read to its last line.
# Its scripting module serves one connection in a run (it stops when the
# other end closes), so the pipes stay open from start_audacity on; they are
# opened read-write, which never blocks on a pipe.
commands() {
    local c line
    for c in "$@"; do
        printf '%s\n' "$c" >&3
        while true; do
            IFS= read -r -t "${wait_seconds:-120}" line <&4 || { echo "$c: no reply" >>"$run/commands.log"; return 1; }
            printf '%s\n' "$line" >>"$run/commands.log"
            case $line in
            "BatchCommand finished: OK") break ;;
            "BatchCommand finished:"*) return 1 ;;
            esac
        done
    done
}

launch_audacity() {
    local run=$1
    (
        cd "$run/cwd"
        export HOME=$run/home
        unset LV2_PATH VST_PATH
        # Audacity also searches an lv2 folder in its working folder: cwd has none.
        exec "${namespace[@]}" bash -c '
            if [ -n "$1" ]; then
                [ -d /usr/lib/lv2 ] && mount --bind "$2" /usr/lib/lv2
                [ -d /usr/local/lib/lv2 ] && mount --bind "$2" /usr/local/lib/lv2
            fi
            exec xvfb-run -a -s "-screen 0 1024x768x24" audacity' _ "${namespace[*]}" "$specs"
    ) >"$run/audacity.log" 2>&1 &
    audacity_pid=$!
}

# Audacity scans a plug-in it has not seen in a process of its own, which
# loads the scripting module too and takes over the pipes' names: the
# scripting works only in a run that finds no new plug-in. So a first run
# scans, and ends once Vrel is registered.
scan_plugins() {
    local run=$1 waited=0 cfg=$run/home/.config/audacity
    launch_audacity "$run"
    until grep -qx 'Name=Vrel' "$cfg/pluginregistry.cfg" 2>/dev/null &&
        ! pgrep -P "$(ps -o pid= --ppid "$audacity_pid" | head -1)" >/dev/null 2>&1; do
        sleep 1
        waited=$((waited + 1))
        if ! kill -0 "$audacity_pid" 2>/dev/null || [ $waited -ge 180 ]; then
            echo "Audacity did not register Vrel (waited $waited s)"
            return 1
        fi
    done
    sleep 2
    stop_audacity
    # A run that was stopped leaves its empty project for recovery: gone.
    awk '/^\[/ { skip = ($0 == "[ActiveProjects]") } !skip' "$cfg/audacity.cfg" >"$cfg/audacity.cfg.new"
    mv "$cfg/audacity.cfg.new" "$cfg/audacity.cfg"
    rm -rf "${run:?}/tmp"/*
    echo "Audacity registered Vrel in $waited s"
}

# Audacity started for scripting. On a loaded machine it has been seen to
# come up under Xvfb and never open its pipes: it is started afresh once, and
# where that fails too the test is skipped with the reason, since this
# machine cannot run Audacity now.
start_audacity() {
    local run=$1 attempt started=$SECONDS
    for attempt in 1 2; do
        if try_audacity "$run"; then
            echo "Audacity answered ($((SECONDS - started)) s after its first start)"
            return 0
        fi
        tail -n 20 "$run/audacity.log"
        stop_audacity
        pkill -P 1 -x Xvfb 2>/dev/null || true
    done
    skip "Audacity started twice under Xvfb without answering on its scripting pipe (log above)"
}

try_audacity() {
    local run=$1 waited=0
    scan_plugins "$run" || return 1
    rm -f "$to_pipe" "$from_pipe"
    launch_audacity "$run"
    until [ -p "$to_pipe" ] && [ -p "$from_pipe" ]; do
        sleep 1
        waited=$((waited + 1))
        kill -0 "$audacity_pid" 2>/dev/null && [ $waited -lt 120 ] || return 1
    done
    exec 3<>"$to_pipe" 4<>"$from_pipe"
    wait_seconds=120 commands 'Help: Command=Help'
}

# Audacity renders in.wav through "Vrel" with COMMAND into OUT.
render() {
    local command=$1 out=$2
    commands 'SelectAll:' 'RemoveTracks:' "Import2: Filename=\"$work/in.wav\"" 'SelectAll:' "$command" \
        "Export2: Filename=\"$out\" NumChannels=2" ||
        { cat "$run/commands.log"; echo "FAIL: Audacity: $command"; exit 1; }
}

status=0
compare() {
    local what=$1 got=$2 expected=$3
    if "$wav_tool" same "$got" "$expected"; then
        echo "same bits: $what"
    else
        echo "FAIL: $what: Audacity's render differs"
        status=1
    fi
}

# --- LV2 ---
run=$work/lv2
prepare "$run"
cp -r "$bundle" "$run/home/.lv2/vrel.lv2"
units="pre_cutoff_hz=940 env_speed_db_s=26 pre_gain_db=14 post_cutoff_hz=3900 post_gain_db=-3.5"
legacy="pre_gain=0.2 post_cutoff=0.3 env_speed=0.5"
{
    echo "pluginsettingsversion=1.0"
    # shellcheck disable=SC2086
    lv2_preset units $units
    # shellcheck disable=SC2086
    lv2_preset legacy $legacy
    lv2_preset off enabled=0
} >"$run/home/.config/audacity/pluginsettings.cfg"
start_audacity "$run"
render 'Vrel:' "$run/defaults.wav"
"$vrel" render "$work/in.wav" "$run/expected-defaults.wav" -q
compare "LV2 defaults" "$run/defaults.wav" "$run/expected-defaults.wav"

# Each factory preset, as the bundle lists it; a preset value equal to the
# control's default leaves the parameter as a fresh instance has it.
presets=$(sordi -o ntriples "$bundle/presets.ttl" | awk '
    /rdf-schema#label>/ { match($0, /"[^"]*"/); label[$1] = substr($0, RSTART + 1, RLENGTH - 2) }
    /lv2core#port>/     { port[$3] = $1 }
    /lv2core#symbol>/   { match($0, /"[^"]*"/); sym[$1] = substr($0, RSTART + 1, RLENGTH - 2) }
    /presets#value>/    { match($0, /"[^"]*"/); val[$1] = substr($0, RSTART + 1, RLENGTH - 2) }
    END { for (p in port) printf "%s\t%s\t%s\n", label[port[p]], sym[p], val[p] }' | sort)
labels=$(cut -f1 <<<"$presets" | sort -u)
[ "$(wc -l <<<"$labels")" -ge 5 ] || { echo "FAIL: read no presets from presets.ttl"; exit 1; }
while IFS= read -r label; do
    settings=()
    while IFS=$'\t' read -r _ symbol value; do
        [ -n "${unit[$symbol]:-}" ] || continue
        [ "$(printf '%.9g' "$value")" = "$(printf '%.9g' "${control_default[$symbol]}")" ] && continue
        settings+=(--set "${vst_name[$symbol]}=$value${unit[$symbol]}")
    done < <(grep -F "$label"$'\t' <<<"$presets")
    safe=${label// /_}
    render "Vrel: Use_Preset=\"Factory Preset:$label\"" "$run/preset-$safe.wav"
    "$vrel" render "$work/in.wav" "$run/expected-$safe.wav" -q "${settings[@]}"
    compare "LV2 factory preset $label" "$run/preset-$safe.wav" "$run/expected-$safe.wav"
done <<<"$labels"

for preset in units legacy; do
    settings=()
    for kv in ${!preset}; do
        symbol=${kv%%=*}
        settings+=(--set "${vst_name[$symbol]}=${kv#*=}${unit[$symbol]:-}")
    done
    render "Vrel: Use_Preset=\"User Preset:$preset\"" "$run/user-$preset.wav"
    "$vrel" render "$work/in.wav" "$run/expected-user-$preset.wav" -q "${settings[@]}"
    compare "LV2 user preset ${!preset}" "$run/user-$preset.wav" "$run/expected-user-$preset.wav"
done
render 'Vrel: Use_Preset="User Preset:off"' "$run/off.wav"
compare "LV2 with Enabled off: the input" "$run/off.wav" "$work/in.wav"
stop_audacity

# --- VST 2 ---
run=$work/vst
prepare "$run"
cp "$vst" "$run/home/.vst/Vrel.so"
echo "pluginsettingsversion=1.0" >"$run/home/.config/audacity/pluginsettings.cfg"
start_audacity "$run"
render 'Vrel:' "$run/defaults.wav"
# What Audacity read from the plug-in and set back, as it saved it.
factory=$(awk -v g="[pluginsettings/base64\\\\:$vst_group/private/FactoryDefaults]" '
    $0 == g { found = 1; next } /^\[/ { found = 0 } found && /^Parameters=/ { print substr($0, 12) }' \
    "$run/home/.config/audacity/pluginsettings.cfg")
stop_audacity
[ -n "$factory" ] || { echo "FAIL: no VST 2 settings saved by Audacity"; cat "$run/home/.config/audacity/pluginsettings.cfg"; exit 1; }
echo "Audacity's VST 2 settings read from the plug-in: $factory"
for pair in defaults:"$factory"; do
    name=${pair%%:*} settings=()
    while read -r kv; do
        [ -n "$kv" ] || continue
        k=${kv%%=*} v=${kv#*=}
        settings+=(--set "${k//_/ }=${v//\"/}")
    done < <(grep -o '[A-Za-z_]*="[^"]*"' <<<"${pair#*:}")
    "$vrel" render "$work/in.wav" "$run/expected-$name.wav" -q "${settings[@]}"
    compare "VST 2 $name (${pair#*:})" "$run/$name.wav" "$run/expected-$name.wav"
done
exit $status
