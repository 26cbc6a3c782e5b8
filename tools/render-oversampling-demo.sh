#!/usr/bin/env bash
# The demo's picture at 1 and at 16 times the rate, side by side, each drawn
# by `vrel demo --plot` (the demo's setting, PreGain 0.02): where the exact
# chain's spectrum fills with fold-back between the harmonics, the
# oversampled one stays clean.
#   render-oversampling-demo.sh VREL OUT.svg
set -euo pipefail
vrel=${1:?usage: render-oversampling-demo.sh VREL OUT.svg}
out=${2:?usage: render-oversampling-demo.sh VREL OUT.svg}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
for factor in 1 16; do
    "$vrel" demo "$work/demo$factor.wav" --plot "$work/demo$factor.svg" --set PreGain=0.02 \
        --oversample "$factor" -q -y
done
# Each picture's size from its root element; the two nested in one.
size() { sed -n "s/.*<svg[^>]* width='\([0-9]*\)' height='\([0-9]*\)'.*/\1 \2/p" "$1" | head -1; }
read -r width height < <(size "$work/demo1.svg")
body() { sed '1{/^<?xml/d}' "$1"; }
{
    echo "<?xml version='1.0' encoding='UTF-8'?>"
    echo "<svg xmlns='http://www.w3.org/2000/svg' width='$((2 * width))' height='$((height + 40))' viewBox='0 0 $((2 * width)) $((height + 40))' font-family='sans-serif'>"
    echo "<rect width='100%' height='100%' fill='white'/>"
    echo "<text x='$((width / 2))' y='28' font-size='20' text-anchor='middle' fill='#111'>exact (no oversampling)</text>"
    echo "<text x='$((width + width / 2))' y='28' font-size='20' text-anchor='middle' fill='#111'>--oversample 16</text>"
    body "$work/demo1.svg" | sed "1s/<svg /<svg x='0' y='40' /"
    body "$work/demo16.svg" | sed "1s/<svg /<svg x='$width' y='40' /"
    echo "</svg>"
} >"$work/both.svg"
mv "$work/both.svg" "$out"
