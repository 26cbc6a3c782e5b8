#!/usr/bin/env bash
# Runs every test of Vrel on a fresh Debian machine: installs the packages the
# builds and the tests need, then builds and runs the test suite in the normal
# build and under the sanitizers (AddressSanitizer with UndefinedBehavior-
# Sanitizer, and ThreadSanitizer), runs the long sweep of the vector sine and
# the libFuzzer target for a bounded time (VREL_FUZZ_SECONDS, 60 by default),
# builds the 64-bit and 32-bit Windows DLLs and the 32-bit x86 and 64-bit ARM
# Linux plug-ins and runs their tests (under Wine, natively or under qemu),
# checks that every build gives the same bits, packs the release archives,
# installs the LV2 bundle as a new user does (listed by lv2ls, used by
# lv2apply) and uninstalls it again, runs the README's first command, and last
# tries the README's commands on fresh Debian 11, 12 and 13 roots
# (tests/fresh-roots.sh; VREL_SKIP_FRESH_ROOTS=1 skips that stage).
#
# 32-bit x86 programs: the script tries one. Where it runs, the 32-bit Linux
# tests run natively and Wine's 32-bit loader (wine32:i386) is installed to
# run the 32-bit Windows DLL's tests; failing to install it fails the run.
# Where it does not (or with VREL_NO_NATIVE_32BIT=1, to act as such a
# machine), the 32-bit Linux tests run under qemu-i386 and the 32-bit Windows
# tests are reported as skipped, with the reason.
set -euo pipefail
cd "$(dirname "$0")/.."

bash cmake/install-deps.sh cmake g++ make pkg-config libgtest-dev libbenchmark-dev libxsimd-dev \
    libsndfile1-dev libcli11-dev libexpat1-dev ardour clang libclang-rt-dev \
    binutils-aarch64-linux-gnu libc6-dev-arm64-cross \
    googletest mingw-w64 wine64 g++-multilib qemu-user unzip libfftw3-dev time \
    lv2-dev sordi lilv-utils liblilv-dev lv2file jalv jackd2 clang-format git sox lame fusefat exfat-fuse exfatprogs \
    dosfstools audacity xvfb xauth procps qtractor

# The aarch64 build's C++ library: the cross packages of the release's own
# GCC (12 on Debian 12, 14 on Debian 13).
gcc_major=$(gcc -dumpversion)
gcc_major=${gcc_major%%.*}
bash cmake/install-deps.sh "libstdc++-$gcc_major-dev-arm64-cross" "libgcc-$gcc_major-dev-arm64-cross"

sudo=""
[ "$(id -u)" -eq 0 ] || sudo=sudo
# Lets packages of another architecture install (Debian multiarch).
add_dpkg_architecture() {
    grep -qx "$1" <<<"$(dpkg --print-foreign-architectures)" || $sudo dpkg --add-architecture "$1"
}

# The vrel tool for aarch64 links Debian's arm64 libraries (the aarch64 cross
# compiler is clang: Debian's g++-aarch64-linux-gnu would remove g++-multilib).
# libfftw3-dev is for the tool's spectrum plot.
add_dpkg_architecture arm64
bash cmake/install-deps.sh libsndfile1-dev:arm64 libfftw3-dev:arm64

# Does this machine run 32-bit x86 programs itself?
native32=no
if [ "${VREL_NO_NATIVE_32BIT:-0}" = 1 ]; then
    why32="VREL_NO_NATIVE_32BIT=1 is set: acting as a machine that runs no 32-bit x86 code"
else
    probe=$(mktemp -d)
    printf 'int main(void) { return 0; }\n' >"$probe/probe.c"
    if ! why32=$(gcc -m32 "$probe/probe.c" -o "$probe/probe" 2>&1); then
        why32="a 32-bit x86 program does not build here: $why32"
    elif why32=$("$probe/probe" 2>&1); then
        native32=yes
    else
        why32="this machine's kernel runs no 32-bit x86 code (${why32##*: })"
    fi
    rm -rf "$probe"
fi
if [ "$native32" = yes ]; then
    echo "=== 32-bit x86 programs run natively here: installing Wine's 32-bit loader"
    if ! { add_dpkg_architecture i386 && bash cmake/install-deps.sh wine32:i386; }; then
        echo "FAILED: could not install wine32:i386, which runs the 32-bit Windows DLL's tests on"
        echo "this machine (VREL_NO_NATIVE_32BIT=1 runs the rest and reports those as skipped)."
        exit 1
    fi
    i686_emulator=""
else
    echo "=== 32-bit x86 programs do not run natively here: $why32"
    i686_emulator="qemu-i386;-L;/"
fi

echo "=== format: every C++ file as .clang-format lays it out"
bash tests/check_format.sh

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
for preset in windows-x64 linux-i686 windows-x86 linux-aarch64; do
    echo "=== $preset: build and test"
    configure=() test_jobs=1 require_wine32=0
    case "$preset" in
        linux-i686) configure=(-DVREL_I686_EMULATOR="$i686_emulator") test_jobs=$jobs ;;
        linux-aarch64) test_jobs=$jobs ;;
        windows-x86)
            if [ "$native32" = yes ]; then
                require_wine32=1
            else
                echo "SKIPPED: the 32-bit Windows DLL's unit, integration, validation and checksum tests:"
                echo "  $why32. Only its static checks run."
            fi ;;
    esac
    cmake --preset "$preset" "${configure[@]}" >/dev/null
    cmake --build --preset "$preset" -j "$jobs"
    start=$SECONDS
    VREL_REQUIRE_WINE32=$require_wine32 ctest --preset "$preset" -j "$test_jobs"
    echo "--- $preset: tests took $((SECONDS - start)) s"
done

echo "=== release archives"
cmake --build --preset release --target release_archives
dist=build/release/dist
tar tzf "$dist"/vrel-*-linux-x86_64.tar.gz | grep '/Vrel.so$' >/dev/null
tar tzf "$dist"/vrel-*-linux-x86_64.tar.gz | grep '/vrel$' >/dev/null
tar tzf "$dist"/vrel-*-linux-aarch64.tar.gz | grep '/Vrel.so$' >/dev/null
tar tzf "$dist"/vrel-*-linux-aarch64.tar.gz | grep '/vrel$' >/dev/null
tar tzf "$dist"/vrel-*-linux-aarch64.tar.gz | grep '/README.md$' >/dev/null
for arch in x86_64 aarch64 i686; do
    tar tzf "$dist"/vrel-*-linux-$arch.tar.gz | grep '/Vrel.so$' >/dev/null
    tar tzf "$dist"/vrel-*-linux-$arch.tar.gz | grep '/vrel.lv2/vrel.so$' >/dev/null
    tar tzf "$dist"/vrel-*-linux-$arch.tar.gz | grep '/vrel.lv2/manifest.ttl$' >/dev/null
done
unzip -l "$dist"/vrel-*-windows.zip | grep 'x64/Vrel.dll'
unzip -l "$dist"/vrel-*-windows.zip | grep 'x86/Vrel.dll'
# Every archive carries the licence, the README, the changelog and the pages
# the README links to as they are here.
for archive in "$dist"/vrel-*-linux-*.tar.gz "$dist"/vrel-*-windows.zip; do
    top=$(basename "$archive"); top=${top%.tar.gz}; top=${top%.zip}
    for doc in LICENSE README.md CHANGELOG.md docs/*.md docs/figures/*.md docs/vrel-demo.svg; do
        case $archive in
            *.zip) unzip -p "$archive" "$top/$doc" ;;
            *) tar xzOf "$archive" "$top/$doc" ;;
        esac | cmp -s - "$doc" || { echo "FAIL: $archive lacks $doc or holds another one"; exit 1; }
    done
done
ls -l "$dist"

echo "=== install: the app preset installed as a new user installs it, the LV2 bundle listed and used, uninstalled"
cmake --preset app >/dev/null
cmake --build --preset app -j "$jobs"
bash tests/lv2/lv2_tools.sh install build/app urn:vrel:vrel build/release/vrel \
    build/release/tests/lv2/vrel_wav_tool build/app/lv2-install-check

echo "=== the README's first command: the demo render, twice (the second replaces the first)"
rm -f out/vrel-demo.wav out/vrel-demo-dry.wav out/vrel-demo.svg
bash tools/render-demo.sh --quiet
bash tools/render-demo.sh --quiet
test -s out/vrel-demo.wav && test -s out/vrel-demo-dry.wav && test -s out/vrel-demo.svg
if compgen -G 'out/.*[!.]*' >/dev/null; then echo "left-over temporary files in out/"; exit 1; fi

# ---- The browser build ------------------------------------------------------
echo "=== web: the engine as WebAssembly (checksums under Node) and the page in headless Chromium"
# emscripten brings Debian's Node; a machine whose Node comes from elsewhere
# may have npm with it (Debian's npm would conflict with such a Node).
web_packages=(emscripten chromium)
command -v node >/dev/null || web_packages+=(nodejs)
command -v npm >/dev/null || web_packages+=(npm)
bash cmake/install-deps.sh "${web_packages[@]}"
(cd tests/web && npm ci --no-audit --no-fund)
cmake --preset web >/dev/null
cmake --build --preset web -j "$jobs"
ctest --preset web

echo "=== fresh systems: the README's commands on minimal Debian 12 and 13 roots, the plug-ins on Debian 11"
bash tests/fresh-roots.sh
echo "All test runs passed."
