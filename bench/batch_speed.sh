#!/usr/bin/env bash
# The tool's batch figure: a thousand 2-second 48 kHz stereo 24-bit WAV
# files rendered by `vrel render -d` with one job, then with one job per core,
# back to back. Needs a built vrel (default build/release/vrel) and SoX.
# Usage: bench/batch_speed.sh [VREL] [--figure FILE]
#   --figure FILE  also writes the result as a table into FILE, under a line
#                  naming the command, the machine and the date
set -euo pipefail
command="bash bench/batch_speed.sh $*"
figure=""
if [ $# -ge 2 ] && [ "${*: -2:1}" = --figure ]; then
    figure=${*: -1}
    set -- "${@:1:$#-2}"
fi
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
size=$(du -sm "$work/in" | cut -f1)
ratio="$((one * 10 / many / 10)).$((one * 10 / many % 10))"
cpu=$(sed -n 's/^model name[[:space:]]*: //p' /proc/cpuinfo | sed -n 1p)
echo "1000 files, $size MiB: -j 1 ${one} ms, -j $cores ${many} ms ($ratio times as fast) on $cores cores: $cpu"
if [ -n "$figure" ]; then
    os=$(. /etc/os-release && echo "$PRETTY_NAME")
    {
        echo "<!-- Written by \`$command\` on ${cpu:-unknown CPU}, $cores cores, $os, $(date -u +%F). Run it again to refresh; do not edit by hand. -->"
        echo
        echo "| Files | Input (MiB) | Jobs (-j) | Time (ms) | Times as fast as one job |"
        echo "|---:|---:|---:|---:|---:|"
        echo "| 1000 | $size | 1 | $one | 1.0 |"
        echo "| 1000 | $size | $cores | $many | $ratio |"
        echo
        echo "Each file 2 s of 48 kHz stereo 24-bit WAV, rendered by \`vrel render -d\` with \`-j 1\`, then with \`-j $cores\`, back to back."
    } >"$figure"
fi
