#!/usr/bin/env bash
# Builds the page (preset web) and serves it on http://localhost:8000/ (or
# the port given), from this machine only; Ctrl-C stops the server. Installs
# what the build needs first (Debian: cmake, make, emscripten, which brings
# Node).
set -euo pipefail
cd "$(dirname "$0")/.."
bash cmake/install-deps.sh cmake make emscripten
cmake --preset web >/dev/null
cmake --build --preset web -j "$(nproc)"
exec node web/serve.mjs build/web/site "${1:-8000}"
