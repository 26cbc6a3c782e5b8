#!/usr/bin/env bash
# Checks that the Linux plug-ins built here load and give the fixed sound on an
# older system: inside a Debian root (made with debootstrap, e.g. Debian 11
# with glibc 2.31), with that system's own compiler, it builds two small hosts
# and runs them against the x86-64 plug-ins of a build tree:
#   render_check   loads Vrel.so through its entry point and must print the
#                  checksums of tests/crossbuild/expected_checksum.txt;
#   lv2_same_bits  loads the LV2 bundle's vrel.so beside Vrel.so and must give
#                  the same output bits as the VST 2 plug-in.
#
# Usage (as root, on the machine that built BUILD_DIR):
#   check-in-root.sh ROOT SOURCE_DIR BUILD_DIR
# ROOT        a Debian root whose apt sources are set up (a minbase one will
#             do); the script installs g++ and lv2-dev in it with apt-get.
# SOURCE_DIR  this checkout (the hosts' sources and the expected checksums).
# BUILD_DIR   a native x86-64 build tree with the plug-ins (e.g. build/release:
#             BUILD_DIR/Vrel.so, BUILD_DIR/lib/lv2/vrel.lv2/).
# /proc is mounted in ROOT for the run when it is not already, and unmounted
# again; the files the check copies in go to a folder under ROOT/tmp that is
# removed at the end. Exits 0 when both checks pass.
set -euo pipefail
if [ $# -ne 3 ]; then
    echo "usage: $0 ROOT SOURCE_DIR BUILD_DIR" >&2
    exit 2
fi
root=$(realpath "$1")
source_dir=$(realpath "$2")
build_dir=$(realpath "$3")
plugin=$build_dir/Vrel.so
bundle=$build_dir/lib/lv2/vrel.lv2
for f in "$root/etc/debian_version" "$plugin" "$bundle/vrel.so" "$bundle/manifest.ttl" \
    "$source_dir/tests/crossbuild/expected_checksum.txt"; do
    [ -e "$f" ] || { echo "check-in-root: $f is missing" >&2; exit 2; }
done

mounted_proc=no
work=""
cleanup() {
    [ -n "$work" ] && rm -rf "$work"
    if [ "$mounted_proc" = yes ]; then umount "$root/proc"; fi
}
trap cleanup EXIT
if ! mountpoint -q "$root/proc"; then
    mount -t proc proc "$root/proc"
    mounted_proc=yes
fi
in_root() { chroot "$root" /usr/bin/env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin HOME=/root \
    DEBIAN_FRONTEND=noninteractive LC_ALL=C "$@"; }

echo "=== $(in_root sh -c '. /etc/os-release; echo "$PRETTY_NAME"'), $(in_root ldd --version | sed -n 1p)"
in_root apt-get update -q
in_root apt-get install -y -q --no-install-recommends g++ lv2-dev

# The hosts' sources (no engine code: the plug-ins are loaded through their
# entry points) and the plug-ins, copied into the root.
work=$(mktemp -d "$root/tmp/vrel-check.XXXXXX")
inside=${work#"$root"}
mkdir -p "$work/src/tests/crossbuild" "$work/src/tools" "$work/plugins"
cp -r "$source_dir/vst2" "$source_dir/math" "$source_dir/engine" "$work/src/"
cp "$source_dir/tests/test_support.h" "$work/src/tests/"
cp -r "$source_dir/tests/old-system" "$work/src/tests/"
cp "$source_dir/tests/crossbuild/render_check.cpp" "$work/src/tests/crossbuild/"
cp "$source_dir"/tools/{plugin_loader.h,plugin_loader.cpp,shared_library.cpp} "$work/src/tools/"
cp "$plugin" "$work/plugins/"
cp -r "$bundle" "$work/plugins/"

echo "=== building the hosts with $(in_root g++ --version | sed -n 1p)"
in_root g++ -std=c++2a -O2 -ffp-contract=off -I"$inside/src" -o "$inside/render_check" \
    "$inside/src/tests/crossbuild/render_check.cpp" "$inside/src/tools/plugin_loader.cpp" \
    "$inside/src/tools/shared_library.cpp" -ldl
in_root g++ -std=c++17 -O2 -I"$inside/src" -o "$inside/lv2_same_bits" \
    "$inside/src/tests/old-system/lv2_same_bits.cpp" -ldl

expected=$(sed -n 's/^\([0-9a-f]*\) .*/\1/p' "$source_dir/tests/crossbuild/expected_checksum.txt")
echo "=== Vrel.so: the fixed checksums"
# shellcheck disable=SC2086  # one argument per checksum
in_root "$inside/render_check" "$inside/plugins/Vrel.so" $expected
echo "=== vrel.lv2/vrel.so: the VST 2 plug-in's bits"
in_root "$inside/lv2_same_bits" "$inside/plugins/vrel.lv2/vrel.so" "$inside/plugins/vrel.lv2/" \
    "$inside/plugins/Vrel.so"
echo "ok: the plug-ins load and give the fixed sound in $(in_root ldd --version | sed -n 1p)"
