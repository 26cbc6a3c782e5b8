#!/usr/bin/env bash
# Runs every test of Vrel on a fresh Debian machine: installs the packages the
# build and the tests need, configures, builds and runs ctest.
set -euo pipefail
cd "$(dirname "$0")/.."

bash cmake/install-deps.sh cmake g++ make pkg-config libgtest-dev libbenchmark-dev \
    libsndfile1-dev libcli11-dev libexpat1-dev ardour

jobs=$(nproc)
cmake --preset release
cmake --build --preset release -j "$jobs"
ctest --preset release -j "$jobs"
