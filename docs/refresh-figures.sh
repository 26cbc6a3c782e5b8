#!/usr/bin/env bash
# Measures again and rewrites the figure files under docs/figures/, each by
# the command named in its first line, building (and installing, on Debian)
# what that command needs. Commit the files it writes; never edit them.
#
#   bash docs/refresh-figures.sh            every figure
#   bash docs/refresh-figures.sh speed ...  only those named:
#       speed      docs/figures/speed.md      the fast path against its floor
#       instances  docs/figures/instances.md  1 to 8 instances side by side
#       peers      docs/figures/peers.md      Vrel beside Debian's LV2 plug-ins
#       batch      docs/figures/batch.md      vrel render -d on one core and on all
#       web-load   docs/figures/web-load.md   the page's module sizes and load time
#       oversampling docs/figures/oversampling.md  fold-back and cost at each factor,
#                  and the picture docs/oversampling-demo.svg
#       page       docs/figures/page.md       the page with a 10-minute file, and
#                  its screenshots docs/web-page.png, docs/web-page-phone.png
#
# Timings want a quiet machine: run it with nothing else busy. VREL_JOBS=N
# builds with N jobs (default: one per core).
set -euo pipefail
cd "$(dirname "$0")/.."

all=(speed instances peers batch web-load oversampling page)
[ $# -gt 0 ] || set -- "${all[@]}"
for name in "$@"; do
    case " ${all[*]} " in *" $name "*) ;; *) echo "unknown figure: $name (known: ${all[*]})" >&2; exit 2 ;; esac
done
names=("$@")
# Whether any of the figures given is among those asked for.
want_any() {
    local n m
    for n in "$@"; do for m in "${names[@]}"; do [ "$n" = "$m" ] && return 0; done; done
    return 1
}
jobs=${VREL_JOBS:-$(nproc)}

if want_any speed instances peers batch oversampling; then
    packages=(cmake g++ make pkg-config libxsimd-dev libsndfile1-dev libcli11-dev libfftw3-dev lv2-dev)
    want_any peers && packages+=(liblilv-dev calf-plugins mda-lv2 x42-plugins zam-plugins lsp-plugins-lv2)
    want_any batch oversampling && packages+=(sox)
    bash cmake/install-deps.sh "${packages[@]}"
    cmake --preset release >/dev/null
    cmake --build --preset release -j "$jobs"
fi
mkdir -p docs/figures
for name in "${names[@]}"; do
    echo "=== $name"
    case $name in
        speed) build/release/bench/vrel_speed_table --figure docs/figures/speed.md ;;
        instances) build/release/bench/vrel_instances --figure docs/figures/instances.md ;;
        peers) build/release/bench/vrel_lv2_peers build/release/lib/lv2 --figure docs/figures/peers.md ;;
        batch) bash bench/batch_speed.sh build/release/vrel --figure docs/figures/batch.md ;;
        oversampling) cmake --build --preset release --target oversampling_figures ;;
        web-load | page)
            packages=(emscripten chromium)
            command -v node >/dev/null || packages+=(nodejs)
            command -v npm >/dev/null || packages+=(npm)
            bash cmake/install-deps.sh "${packages[@]}"
            (cd tests/web && npm ci --no-audit --no-fund)
            cmake --preset web >/dev/null
            cmake --build --preset web -j "$jobs"
            if [ "$name" = page ]; then
                node tests/web/page_figures.mjs build/web/site
            else
                node tests/web/load_time.mjs --repeat 9 --figure docs/figures/web-load.md build/web/site
            fi
            ;;
    esac
done
echo "Written: $(for n in "${names[@]}"; do printf 'docs/figures/%s.md ' "$n"; done)"
echo "Look at them with git diff, then commit them."
