#!/usr/bin/env bash
# Proves the README's commands on fresh systems, not on the machine that runs
# this: makes minimal Debian roots with debootstrap (--variant=minbase, the
# archive address read from this machine's apt sources), puts a copy of the
# source tree in each (not build/ or out/), and runs in parallel:
#
#   Debian 12 (bookworm): the README's demo command, tools/render-demo.sh;
#   Debian 13 (trixie):   the demo command, the formatting check with its
#                         own clang-format, then the release preset's
#                         configure, build and tests, with the packages they
#                         need (Ardour and the LV2 tools among them);
#   Debian 11 (bullseye): tests/old-system/check-in-root.sh ROOT, which loads
#                         the release build's Linux plug-ins there (SKIPPED
#                         when that script is absent).
#
# Each step is reported by name with its time; a failing step prints the end
# of its log (all logs stay in build/roots/). The roots live in build/roots/,
# are made fresh on each run and removed at the end: every mount made into
# them is unmounted on every way out before anything is removed, and removal
# never crosses a mount. Needs root (sudo is used when it works without a
# password); VREL_SKIP_FRESH_ROOTS=1 skips the stage, saying so. Inside a
# chroot (a person running tests/run-all.sh in such a root) the stage is
# skipped too, where it can tell: the roots are made by the machine outside.
#   VREL_DEBIAN_MIRROR=URL   the archive to use instead of the apt sources'
#   VREL_KEEP_ROOTS=1        keep the roots (unmounted) for a look afterwards
set -euo pipefail
cd "$(dirname "$0")/.."
src=$PWD

skip() { echo "SKIPPED: the fresh Debian 11, 12 and 13 roots: $*"; exit 0; }

[ "${VREL_SKIP_FRESH_ROOTS:-0}" = 1 ] && skip "VREL_SKIP_FRESH_ROOTS=1 is set"
if [ "$(id -u)" -ne 0 ]; then
    if command -v sudo >/dev/null && sudo -n true 2>/dev/null; then
        exec sudo -n --preserve-env=VREL_SKIP_FRESH_ROOTS,VREL_DEBIAN_MIRROR,VREL_KEEP_ROOTS \
            bash "$src/tests/fresh-roots.sh" "$@"
    fi
    skip "making roots needs root, and sudo does not work here without a password"
fi
# In a chroot, / is not the root of process 1. Where process 1's root cannot
# be read (some sandboxes deny it even to root) this cannot tell, and the
# stage runs: nested in a fresh Debian 12 or 13 root, it passes too (its
# roots are its own, under that root's build/roots/).
if [ -r /proc/1/root ] && [ "$(stat -c %d:%i /)" != "$(stat -Lc %d:%i /proc/1/root 2>/dev/null || echo none)" ]; then
    skip "this runs inside a chroot; the machine outside makes the roots"
fi
[ -d /proc/self ] || skip "/proc is not mounted here (inside a bare root?): roots need it"

bash cmake/install-deps.sh debootstrap debian-archive-keyring

# The Debian archive this machine uses: the first source of its own release
# (deb lines of sources.list, URIs of deb822 .sources files).
host_codename=$(. /etc/os-release && echo "${VERSION_CODENAME:-}")
debian_mirror() {
    shopt -s nullglob
    local lists=(/etc/apt/sources.list /etc/apt/sources.list.d/*.list) sources=(/etc/apt/sources.list.d/*.sources)
    local found=""
    # deb [options] URI SUITE COMPONENTS...
    found=$(awk -v c="$host_codename" '{ sub(/#.*/, "") } $1 == "deb" {
            i = 2; if ($i ~ /^\[/) { while (i <= NF && $i !~ /\]$/) i++; i++ }
            if ($(i + 1) == c) { print $i; exit } }' "${lists[@]}" </dev/null 2>/dev/null) || true
    # deb822 stanzas: Types, URIs, Suites (and Enabled).
    [ -n "$found" ] || found=$(awk -v c="$host_codename" 'BEGIN { RS = "" } {
            t = u = s = ""; on = 1; n = split($0, line, "\n")
            for (i = 1; i <= n; i++) {
                l = line[i]; sub(/#.*/, "", l)
                if (l ~ /^Types:/) t = " " substr(l, 7) " "
                if (l ~ /^URIs:/) u = substr(l, 6)
                if (l ~ /^Suites:/) s = " " substr(l, 8) " "
                if (l ~ /^Enabled:[ \t]*no/) on = 0
            }
            gsub(/[ \t]+/, " ", t); gsub(/[ \t]+/, " ", s)
            if (on && t ~ / deb / && index(s, " " c " ") && split(u, w, " ") > 0) { print w[1]; exit } }' \
        "${sources[@]}" </dev/null 2>/dev/null) || true
    echo "$found"
}
mirror=${VREL_DEBIAN_MIRROR:-$(debian_mirror)}
[ -n "$mirror" ] || { echo "FAILED: no Debian archive for '$host_codename' in /etc/apt/sources.list{,.d/}; set VREL_DEBIAN_MIRROR"; exit 1; }
echo "=== fresh roots: Debian archive $mirror (from this machine's apt sources)"

roots=$src/build/roots
mkdir -p "$roots"
# One run at a time in a tree: a second one waits.
exec 9>"$roots/.lock"
flock 9
# The mount points under a folder, deepest first.
mounts_under() {
    findmnt -rn -o TARGET | awk -v d="$1" 'index($0, d "/") == 1 || $0 == d' | sort -r
}
unmount_all() {
    local m
    for m in $(mounts_under "$roots"); do
        umount "$m" 2>/dev/null || umount -l "$m" || true
    done
    if [ -n "$(mounts_under "$roots")" ]; then
        echo "FAILED: still mounted under $roots:"; mounts_under "$roots"
        return 1
    fi
}
remove_root() {
    local dir=$1
    [ -e "$dir" ] || return 0
    unmount_all || return 1
    rm -rf --one-file-system -- "$dir"
}
jobs_started=()
cleanup() {
    local status=$?
    trap - EXIT INT TERM
    local pid
    for pid in "${jobs_started[@]}"; do kill -TERM -- "-$pid" 2>/dev/null || kill -TERM "$pid" 2>/dev/null || true; done
    wait 2>/dev/null || true
    unmount_all || status=1
    if [ "$status" -eq 0 ] && [ "${VREL_KEEP_ROOTS:-0}" != 1 ]; then
        for r in bookworm trixie bullseye; do remove_root "$roots/$r" || status=1; done
    elif [ -d "$roots" ]; then
        echo "The roots stay in $roots (unmounted) for a look; the next run replaces them."
    fi
    exit "$status"
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

for r in bookworm trixie bullseye; do remove_root "$roots/$r"; done
rm -f "$roots"/*.log "$roots"/*.result

# The source tree as a checkout holds it (tracked and new files, not build/,
# out/ or what .gitignore names).
copy_sources() {
    local dest=$1
    mkdir -p "$dest"
    if command -v git >/dev/null && git -C "$src" rev-parse --git-dir >/dev/null 2>&1; then
        git -C "$src" ls-files -z -co --exclude-standard |
            tar -C "$src" --null --ignore-failed-read -T - -cf - | tar -C "$dest" -xf -
    else
        tar -C "$src" --exclude=./build --exclude=./out --exclude=./.git -cf - . | tar -C "$dest" -xf -
    fi
}
mount_into() {
    local root=$1
    mount -t proc proc "$root/proc"
    mount -t sysfs sysfs "$root/sys"
    mount --bind /dev "$root/dev"
    mount --bind /dev/pts "$root/dev/pts"
    mount -t tmpfs tmpfs "$root/dev/shm"
}
in_root() {
    local root=$1; shift
    chroot "$root" /usr/bin/env -i HOME=/root LANG=C.UTF-8 TERM=dumb DEBIAN_FRONTEND=noninteractive \
        PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin \
        bash -euo pipefail -c "$*"
}

# Runs one named step, its output into build/roots/<root>.log; prints its
# result and time; returns its status.
step() {
    local name=$1 log=$2; shift 2
    local start=$SECONDS status=0
    echo "--- $name: started"
    # In the background so that set -e holds inside the step.
    { echo "=== $name"; "$@"; } >>"$log" 2>&1 &
    wait $! || status=$?
    local took=$((SECONDS - start))
    if [ "$status" -eq 0 ]; then
        echo "--- $name: passed in ${took} s"
    else
        echo "--- $name: FAILED (exit $status) after ${took} s; the end of $log:"
        tail -n 40 "$log" | sed 's/^/    /'
    fi
    echo "$name|$status|$took" >>"$roots/steps.result"
    return "$status"
}

make_root() {
    local suite=$1 root=$roots/$1
    debootstrap --variant=minbase "$suite" "$root" "$mirror"
    cp /etc/resolv.conf "$root/etc/resolv.conf" 2>/dev/null || true
    # Packages installed in the root start no services.
    printf '#!/bin/sh\nexit 101\n' >"$root/usr/sbin/policy-rc.d"
    chmod +x "$root/usr/sbin/policy-rc.d"
    copy_sources "$root/src"
    mount_into "$root"
}

demo_in_root() {
    local root=$1
    in_root "$root" 'cd /src && bash tools/render-demo.sh --quiet &&
        test -s out/vrel-demo.wav && test -s out/vrel-demo-dry.wav && test -s out/vrel-demo.svg'
}

# The test command's formatting step, with Debian 13's clang-format.
format_in_root() {
    in_root "$1" 'cd /src && bash cmake/install-deps.sh clang-format && bash tests/check_format.sh'
}

# What the release preset's tests call (the Ardour tests, the LV2 tools and the
# FUSE file systems included), installed as tests/run-all.sh installs it.
release_packages="cmake g++ make pkg-config libgtest-dev libbenchmark-dev libxsimd-dev libsndfile1-dev
    libcli11-dev libexpat1-dev libfftw3-dev ardour googletest time lv2-dev sordi lilv-utils lv2file
    fusefat dosfstools exfat-fuse exfatprogs"
release_in_root() {
    local root=$1
    in_root "$root" "cd /src && bash cmake/install-deps.sh $(echo $release_packages) &&
        cmake --preset release >/dev/null && cmake --build --preset release -j \$(nproc) &&
        ctest --preset release -j \$(nproc)"
}

old_system_check() {
    local root=$1
    bash "$src/tests/old-system/check-in-root.sh" "$root" "$src" "$src/build/release"
}

bookworm() {
    local log=$roots/bookworm.log
    step "Debian 12 (bookworm): debootstrap --variant=minbase" "$log" make_root bookworm || return
    step "Debian 12 (bookworm): the README's demo command" "$log" demo_in_root "$roots/bookworm"
}
trixie() {
    local log=$roots/trixie.log
    step "Debian 13 (trixie): debootstrap --variant=minbase" "$log" make_root trixie || return
    step "Debian 13 (trixie): the README's demo command" "$log" demo_in_root "$roots/trixie" || return
    step "Debian 13 (trixie): every C++ file as its clang-format lays it out" "$log" format_in_root "$roots/trixie" || return
    step "Debian 13 (trixie): the release preset (configure, build, ctest)" "$log" release_in_root "$roots/trixie"
}
bullseye() {
    local log=$roots/bullseye.log
    if [ ! -f "$src/tests/old-system/check-in-root.sh" ]; then
        echo "--- Debian 11 (bullseye): SKIPPED: tests/old-system/check-in-root.sh is not in this tree"
        echo "Debian 11 (bullseye): plug-ins load|skipped|0" >>"$roots/steps.result"
        return 0
    fi
    step "Debian 11 (bullseye): debootstrap --variant=minbase" "$log" make_root bullseye || return
    step "Debian 11 (bullseye): the release plug-ins load (tests/old-system/check-in-root.sh)" "$log" \
        old_system_check "$roots/bullseye"
}

start=$SECONDS
for r in bookworm trixie bullseye; do
    set -m
    "$r" &
    jobs_started+=($!)
    set +m
done
failed=0
for pid in "${jobs_started[@]}"; do wait "$pid" || failed=1; done
jobs_started=()

echo "=== fresh roots: every step (seconds), $((SECONDS - start)) s in all"
while IFS='|' read -r name status took; do
    case "$status" in
        0) printf '  %5d  passed   %s\n' "$took" "$name" ;;
        skipped) printf '  %5s  SKIPPED  %s\n' - "$name" ;;
        *) printf '  %5d  FAILED   %s (exit %s)\n' "$took" "$name" "$status" ;;
    esac
done <"$roots/steps.result"
[ "$failed" -eq 0 ] || { echo "FAILED: a fresh-root step failed (logs in $roots/)"; exit 1; }
