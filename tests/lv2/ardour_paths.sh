#!/usr/bin/env bash
# Where Ardour finds Vrel, as the README tells users to install it, checked in
# a headless Ardour (ardourN-lua, Dummy backend) with a home folder of its own:
# - the LV2 bundle copied into ~/.lv2 is listed with no LV2_PATH set;
# - Vrel.so in a folder of the user's own is listed when Ardour is started with
#   LXVST_PATH="<that folder>:/usr/local/lib/vst:/usr/lib/vst", and every Linux
#   VST plug-in Ardour lists without LXVST_PATH is still listed (Ardour takes
#   the variable as its whole list: naming only the user's folder would hide
#   the others).
# Usage: ardour_paths.sh BUNDLE URI VST_PLUGIN WORK. Exits 77 (skipped) without
# Ardour.
set -euo pipefail
bundle=$1 uri=$2 vst=$3 work=$4
. "$(dirname "$0")/../installed_ardour.sh" lua

rm -rf "$work"
mkdir -p "$work/home/.lv2" "$work/home/vst"
work=$(cd "$work" && pwd)
home=$work/home
cp -r "$bundle" "$home/.lv2/vrel.lv2"
cp "$vst" "$home/vst/Vrel.so"
cat >"$work/list.lua" <<'EOF'
AudioEngine:set_backend("None (Dummy)", "", "")
assert(create_session(os.getenv("VREL_WORK") .. "/session", "paths", 44100), "no session")
for p in ARDOUR.LuaAPI.list_plugins():iter() do
	if p.type == ARDOUR.PluginType.LXVST then
		print("LXVST " .. p.path)
	elseif p.type == ARDOUR.PluginType.LV2 then
		print("LV2 " .. p.unique_id)
	end
end
print("listed")
close_session()
EOF
unset LV2_PATH LXVST_PATH
export HOME=$home XDG_CONFIG_HOME=$home/.config XDG_CACHE_HOME=$home/.cache

# Ardour lists a VST 2 plug-in once its scanner has accepted it (a user's
# rescan): scan Vrel and whatever the default folders hold. The scanner treats
# a cache that is not newer than the library as stale.
touch -d '-10 seconds' "$home/vst/Vrel.so"
shopt -s nullglob
for plugin in "$home/vst/Vrel.so" /usr/local/lib/vst/*.so /usr/lib/vst/*.so; do
    LD_LIBRARY_PATH=/usr/lib/$ardour timeout 120 "$scanner" -f "$plugin" >>"$work/scan.log" 2>&1 || true
done

list() {
    local code attempt
    # Ardour 8's Lua interpreter (Debian 13) now and then aborts in this
    # listing ("exception not rethrown"): tried up to three times. Ardour 7
    # (Debian 12) has not been seen to.
    for attempt in 1 2 3; do
        code=0
        rm -rf "$work/$1"  # a session an aborted try left would stop the next
        VREL_WORK=$work/$1 timeout 300 "$ardour-lua" "$work/list.lua" >"$work/$1.log" 2>&1 || code=$?
        grep -q '^listed$' "$work/$1.log" && return 0
        [ "$code" -ge 128 ] && grep -q 'exception not rethrown' "$work/$1.log" || break
        echo "NOTE: attempt $attempt: $ardour-lua aborted (exit $code) while listing plug-ins"
    done
    cat "$work/$1.log"
    # When it aborts, it does so again on every try in the same run (seen in
    # about one run in three on Debian 13): Ardour's fault, reported as a
    # skip there; on Ardour 7 it stays a failure.
    if [ "$ardour" != ardour7 ] && [ "$code" -ge 128 ] && grep -q 'exception not rethrown' "$work/$1.log"; then
        echo "SKIP: $ardour-lua aborted in its plug-in listing three times (exit $code, \"exception not rethrown\")"
        exit 77
    fi
    echo "FAIL: $ardour-lua did not list its plug-ins (exit $code)"
    exit 1
}
status=0
list plain
grep -qxF "LV2 $uri" "$work/plain.log" || { echo "FAIL: the bundle in ~/.lv2 is not listed"; status=1; }
grep -q '^LXVST .*/home/vst/Vrel.so$' "$work/plain.log" && { echo "FAIL: a folder not searched was listed"; status=1; }

LXVST_PATH="$HOME/vst:/usr/local/lib/vst:/usr/lib/vst" list readme
grep -qxF "LXVST $home/vst/Vrel.so" "$work/readme.log" || { echo "FAIL: Vrel.so in LXVST_PATH is not listed"; status=1; }
defaults=$(grep '^LXVST ' "$work/plain.log" || true)
while read -r line; do
    [ -z "$line" ] && continue
    grep -qxF "$line" "$work/readme.log" || { echo "FAIL: with LXVST_PATH set, $line is no longer listed"; status=1; }
done <<<"$defaults"
echo "Linux VST plug-ins Ardour lists without LXVST_PATH: $(grep -c . <<<"$defaults" || true)"
[ $status -eq 0 ] && echo "ok: Ardour lists the LV2 bundle in ~/.lv2, and Vrel.so with LXVST_PATH naming the default folders too"
exit $status
