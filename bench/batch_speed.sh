#!/usr/bin/env bash
# The README's batch figure: a thousand 2-second 48 kHz stereo 24-bit WAV
# files rendered by `vrel render -d` with one job, then with one job per core,
# back to back. Needs a built vrel (default build/release/vrel) and SoX.
# Usage: bench/batch_speed.sh [VREL]
set -euo pipefail
vrel=$(realpath "${1:-build/release/vrel}")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir "$work/in" "$work/one" "$work/many"
sox -n -r 48000 -c 2 -b 24 "$work/in/0.wav" synth 2 pluck 220 pluck 330
for i in $(seq 1 999); do cp "$work/in/0.wav" "$work/in/$i.wav"; done
cores=$(nproc)
ms_of() {  # jobs, folder: milliseconds of the render
    local start
    start=$(date +%s%N)
    "$vrel" render "$work"/in/*.wav -d "$work/$2" -j "$1" -q
    echo $((($(date +%s%N) - start) / 1000000))
}
one=$(ms_of 1 one)
many=$(ms_of "$cores" many)
echo "1000 files, $(du -sh "$work/in" | cut -f1): -j 1 ${one} ms, -j $cores ${many} ms" \
    "($((one * 10 / many / 10)).$((one * 10 / many % 10)) times as fast) on $cores cores:" \
    "$(sed -n 's/^model name[[:space:]]*: //p' /proc/cpuinfo | sed -n 1p)"
