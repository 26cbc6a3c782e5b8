# Sourced by the Ardour tests: finds the Ardour installed (Debian 12 has
# Ardour 7, Debian 13 Ardour 8; its files are named for its major version;
# the newest if several are) and sets `ardour` (e.g. ardour7) and `scanner`
# (its VST plug-in scanner). Given "lua", it needs Ardour's Lua interpreter
# ("$ardour-lua") too. Without them the test exits 77 (skipped) and says why.
ardour=none
for dir in /usr/lib/ardour[0-9]*; do
    [ -x "$dir/ardour-vst-scanner" ] && ardour=${dir##*/}
done
scanner=/usr/lib/$ardour/ardour-vst-scanner
if [ ! -x "$scanner" ]; then
    echo "SKIP: no /usr/lib/ardourN/ardour-vst-scanner found (Debian package ardour)"
    exit 77
fi
if [ "${1:-}" = lua ] && ! command -v "$ardour-lua" >/dev/null; then
    echo "SKIP: $ardour has no $ardour-lua (Debian package ardour)"
    exit 77
fi
