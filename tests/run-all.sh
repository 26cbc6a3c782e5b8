#!/usr/bin/env bash
# Runs every test of Vrel on a fresh Debian machine: installs the packages the
# builds and the tests need, then builds and runs the test suite in the normal
# build and under the sanitizers (AddressSanitizer with UndefinedBehavior-
# Sanitizer, and ThreadSanitizer), runs the long sweep of the vector sine and
# the libFuzzer target for a bounded time (VREL_FUZZ_SECONDS, 60 by default),
# builds the 64-bit and 32-bit Windows DLLs and the 32-bit Linux plug-in, runs
# the tests of the first under Wine and of the last under qemu-i386 (nothing
# here runs 32-bit Windows programs), checks that every build gives the same
# bits, packs the release archives, and runs the README's first command.
set -euo pipefail
cd "$(dirname "$0")/.."

bash cmake/install-deps.sh cmake g++ make pkg-config libgtest-dev libbenchmark-dev libxsimd-dev \
    libsndfile1-dev libcli11-dev libexpat1-dev ardour clang libclang-rt-14-dev \
    googletest mingw-w64 wine64 g++-multilib qemu-user unzip

jobs=$(nproc)
for preset in release asan tsan; do
    echo "=== $preset: build and test"
    cmake --preset "$preset" >/dev/null
    cmake --build --preset "$preset" -j "$jobs"
    ctest --preset "$preset" -j "$jobs"
done

echo "=== long: the vector sine against glibc's for every float pattern"
ctest --preset long

echo "=== fuzz: the dispatcher's text requests and the value-to-text conversions"
cmake --preset fuzz >/dev/null
cmake --build --preset fuzz -j "$jobs"
corpus=build/fuzz/corpus
rm -rf "$corpus" && cp -r tests/fuzz/corpus "$corpus"
status=0
build/fuzz/tests/fuzz/vrel_text_fuzzer -max_total_time="${VREL_FUZZ_SECONDS:-60}" \
    -print_final_stats=1 -artifact_prefix=build/fuzz/ "$corpus" >build/fuzz/fuzz.log 2>&1 || status=$?
grep -E '^(stat::|Done|==[0-9]+==|SUMMARY|INFO: Seed)' build/fuzz/fuzz.log || true
if [ "$status" -ne 0 ]; then
    tail -n 60 build/fuzz/fuzz.log
    echo "The fuzzer found a fault (exit $status); the input that shows it is saved in build/fuzz/."
    exit "$status"
fi
for preset in windows-x64 linux-i686 windows-x86; do
    echo "=== $preset: build and test"
    cmake --preset "$preset" >/dev/null
    cmake --build --preset "$preset" -j "$jobs"
    ctest --preset "$preset"
done

echo "=== release archives"
cmake --build --preset release --target release_archives
dist=build/release/dist
tar tzf "$dist"/vrel-*-linux-x86_64.tar.gz | grep '/Vrel.so$' >/dev/null
tar tzf "$dist"/vrel-*-linux-x86_64.tar.gz | grep '/vrel$' >/dev/null
unzip -l "$dist"/vrel-*-windows.zip | grep 'x64/Vrel.dll'
unzip -l "$dist"/vrel-*-windows.zip | grep 'x86/Vrel.dll'
ls -l "$dist"

echo "=== the README's first command: the demo render"
rm -f out/vrel-demo.wav out/vrel-demo-dry.wav out/vrel-demo.svg
bash tools/render-demo.sh --quiet
test -s out/vrel-demo.wav && test -s out/vrel-demo-dry.wav && test -s out/vrel-demo.svg
echo "All test runs passed."
