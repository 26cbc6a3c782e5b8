#!/usr/bin/env bash
# Builds Vrel and the vrel tool on a fresh Debian machine, then renders the
# built-in demo through the plug-in: the dry signal, the processed signal and
# a picture of both land in out/ (replaced on a second run: out/ is the
# demo's own folder).
set -euo pipefail
cd "$(dirname "$0")/.."

bash cmake/install-deps.sh cmake g++ make pkg-config libxsimd-dev libsndfile1-dev libcli11-dev \
    libfftw3-dev lv2-dev
cmake --preset app >/dev/null
cmake --build --preset app -j "$(nproc)" >/dev/null
mkdir -p out
# A drive of 5 (PreGain 0.02) makes the shaper's colour easy to hear.
build/app/vrel demo out/vrel-demo.wav --plot out/vrel-demo.svg --set PreGain=0.02 --overwrite "$@"
