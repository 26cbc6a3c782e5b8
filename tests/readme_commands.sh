#!/usr/bin/env bash
# Runs the README's commands of the vrel tool as written: the first `sh` code
# block under the heading "## The vrel tool", line by line, in a fresh folder,
# twice (a second run must work as well as the first), with the tool the
# README names (build/app/vrel) replaced by the one under test.
# Usage: readme_commands.sh README.md VREL WORK_FOLDER
set -euo pipefail
readme=$1 vrel=$2 work=$3

block=$(awk '
    /^## / { inSection = ($0 == "## The vrel tool") }
    inSection && !inBlock && /^```sh$/ { inBlock = 1; next }
    inBlock && /^```$/ { exit }
    inBlock { print }
' "$readme")
[ -n "$block" ] || { echo "FAIL: $readme has no sh block under \"## The vrel tool\""; exit 1; }
grep -q 'build/app/vrel' <<<"$block" || { echo "FAIL: the block runs no build/app/vrel"; exit 1; }

rm -rf "$work" && mkdir -p "$work/build/app"
ln -s "$vrel" "$work/build/app/vrel"
cd "$work"
for round in 1 2; do
    while IFS= read -r line; do
        [ -n "$line" ] || continue
        echo "+ $line"
        bash -euo pipefail -c "$line" >"$work/last.log" 2>&1 || {
            cat "$work/last.log"
            echo "FAIL (run $round): $line"
            exit 1
        }
    done <<<"$block"
done
echo "the README's $(grep -c . <<<"$block") tool commands ran twice as written"
