#!/usr/bin/env bash
# The fold-back at 1 and at 16 times the rate, side by side, each picture
# drawn by `vrel render --plot` at the demo's setting (PreGain 0.02, a drive
# of 5). The input is a high note, a -6 dBFS sine of 4983 Hz (SoX makes it),
# since the demo's own notes are low: their fold-back stays below the plot's
# floor. The exact chain's spectrum fills with tones between the sine's
# harmonics (4983, 9966, 14949, 19932 Hz); the oversampled one keeps only the
# harmonics.
#   render-oversampling-demo.sh VREL OUT.svg
set -euo pipefail
vrel=${1:?usage: render-oversampling-demo.sh VREL OUT.svg}
out=${2:?usage: render-oversampling-demo.sh VREL OUT.svg}
command -v sox >/dev/null || { echo "render-oversampling-demo.sh: needs SoX (Debian package sox)" >&2; exit 1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
sox -n -r 44100 -c 2 -b 32 -e floating-point "$work/sine.wav" synth 3 sine 4983 vol 0.5
for factor in 1 16; do
    "$vrel" render "$work/sine.wav" "$work/out$factor.wav" --plot "$work/demo$factor.svg" \
        --set PreGain=0.02 --oversample "$factor" -q -y
done
# Each picture's size from its root element; the two nested in one.
size() { sed -n "s/.*<svg[^>]* width='\([0-9]*\)' height='\([0-9]*\)'.*/\1 \2/p" "$1" | head -1; }
read -r width height < <(size "$work/demo1.svg")
body() { sed '1{/^<?xml/d}' "$1"; }
{
    echo "<?xml version='1.0' encoding='UTF-8'?>"
    echo "<svg xmlns='http://www.w3.org/2000/svg' width='$((2 * width))' height='$((height + 40))' viewBox='0 0 $((2 * width)) $((height + 40))' font-family='sans-serif'>"
    echo "<rect width='100%' height='100%' fill='white'/>"
    echo "<text x='$((width / 2))' y='28' font-size='20' text-anchor='middle' fill='#111'>exact (no oversampling): fold-back between the harmonics</text>"
    echo "<text x='$((width + width / 2))' y='28' font-size='20' text-anchor='middle' fill='#111'>--oversample 16: the harmonics alone</text>"
    body "$work/demo1.svg" | sed "1s/<svg /<svg x='0' y='40' /"
    body "$work/demo16.svg" | sed "1s/<svg /<svg x='$width' y='40' /"
    echo "</svg>"
} >"$work/both.svg"
mv "$work/both.svg" "$out"
